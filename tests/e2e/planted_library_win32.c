/* A library planted beside a program under the name of a system library (PLANTED_NAME, e.g.
 * bcrypt): loaded, it leaves "planted-<name>.ran" beside itself. The programs must never load it;
 * planted_control_win32.c, which imports each name as a program did before, shows that it would run. */
#include <windows.h>

#define QUOTED(name) #name
#define TEXT_OF(name) QUOTED(name)
#define WIDENED(text) L##text
#define WIDE(text) WIDENED(text)

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 64];
  DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  while (length > 0 && path[length - 1] != L'\\') --length;
  path[length] = L'\0';
  lstrcatW(path, L"planted-" WIDE(TEXT_OF(PLANTED_NAME)) L".ran");
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}
