// Stands in for <windows.h> (and <windowsx.h>, which Win32 window code includes beside it): the
// names that header makes macros, defined the way it defines them. A header of ours that still
// uses one of these names as its own identifier stops compiling after this file.
//
// Constants and function-like macros (IDOK, DT_*, min, SelectFont ...) already break a
// declaration on their own. A function name is defined to its wide twin as <windows.h> does
// (#define MessageBox MessageBoxW); across files that see the header and files that do not, such
// a name compiles but no longer links. To catch that here, every wide twin is itself defined to
// a string literal, which cannot stand as a name: a declaration or call of one of them fails.
#pragma once

// Dialog results and standard control ids.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100

// Window and button styles, keys.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_DISABLED 0x08000000L
#define WS_VISIBLE 0x10000000L
#define WS_CHILD 0x40000000L
#define BS_PUSHBUTTON 0x00000000L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define VK_SPACE 0x20
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

// Drawing constants.
#define TRANSPARENT 1
#define OPAQUE 2
#define SRCCOPY 0x00CC0020
#define ERROR 0
#define DELETE 0x00010000L

// Words the system headers take for themselves.
#define interface struct
#define small char
#define near
#define far

// The minimum and maximum of <windows.h> (without NOMINMAX) and windowsx.h's font selection.
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
#define SelectFont(hdc, hfont) ((void*)(hdc), (void*)(hfont))

// Functions with narrow and wide forms: the plain name is a macro for the wide one.
#define WINDOWS_FUNCTION(name) "a <windows.h> function: " #name
#define MessageBox MessageBoxW
#define MessageBoxW WINDOWS_FUNCTION(MessageBoxW)
#define DrawText DrawTextW
#define DrawTextW WINDOWS_FUNCTION(DrawTextW)
#define TextOut TextOutW
#define TextOutW WINDOWS_FUNCTION(TextOutW)
#define PostMessage PostMessageW
#define PostMessageW WINDOWS_FUNCTION(PostMessageW)
#define SendMessage SendMessageW
#define SendMessageW WINDOWS_FUNCTION(SendMessageW)
#define GetMessage GetMessageW
#define GetMessageW WINDOWS_FUNCTION(GetMessageW)
#define GetWindowText GetWindowTextW
#define GetWindowTextW WINDOWS_FUNCTION(GetWindowTextW)
#define SetWindowText SetWindowTextW
#define SetWindowTextW WINDOWS_FUNCTION(SetWindowTextW)
#define CreateWindow CreateWindowW
#define CreateWindowW WINDOWS_FUNCTION(CreateWindowW)
#define CreateDialog CreateDialogW
#define CreateDialogW WINDOWS_FUNCTION(CreateDialogW)
#define DialogBox DialogBoxW
#define DialogBoxW WINDOWS_FUNCTION(DialogBoxW)
#define LoadBitmap LoadBitmapW
#define LoadBitmapW WINDOWS_FUNCTION(LoadBitmapW)
#define LoadImage LoadImageW
#define LoadImageW WINDOWS_FUNCTION(LoadImageW)
#define GetObject GetObjectW
#define GetObjectW WINDOWS_FUNCTION(GetObjectW)
#define CreateFont CreateFontW
#define CreateFontW WINDOWS_FUNCTION(CreateFontW)
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentPoint32W WINDOWS_FUNCTION(GetTextExtentPoint32W)
#define DeleteFile DeleteFileW
#define DeleteFileW WINDOWS_FUNCTION(DeleteFileW)
#define RemoveDirectory RemoveDirectoryW
#define RemoveDirectoryW WINDOWS_FUNCTION(RemoveDirectoryW)
#define ReplaceFile ReplaceFileW
#define ReplaceFileW WINDOWS_FUNCTION(ReplaceFileW)
#define CopyFile CopyFileW
#define CopyFileW WINDOWS_FUNCTION(CopyFileW)
#define MoveFile MoveFileW
#define MoveFileW WINDOWS_FUNCTION(MoveFileW)
#define CreateFile CreateFileW
#define CreateFileW WINDOWS_FUNCTION(CreateFileW)
#define CreateDirectory CreateDirectoryW
#define CreateDirectoryW WINDOWS_FUNCTION(CreateDirectoryW)
#define SetCurrentDirectory SetCurrentDirectoryW
#define SetCurrentDirectoryW WINDOWS_FUNCTION(SetCurrentDirectoryW)
#define GetCurrentDirectory GetCurrentDirectoryW
#define GetCurrentDirectoryW WINDOWS_FUNCTION(GetCurrentDirectoryW)
#define GetFileAttributes GetFileAttributesW
#define GetFileAttributesW WINDOWS_FUNCTION(GetFileAttributesW)
#define SetFileAttributes SetFileAttributesW
#define SetFileAttributesW WINDOWS_FUNCTION(SetFileAttributesW)
#define FindFirstFile FindFirstFileW
#define FindFirstFileW WINDOWS_FUNCTION(FindFirstFileW)
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#define GetDiskFreeSpaceExW WINDOWS_FUNCTION(GetDiskFreeSpaceExW)
#define GetTempPath GetTempPathW
#define GetTempPathW WINDOWS_FUNCTION(GetTempPathW)
#define GetModuleFileName GetModuleFileNameW
#define GetModuleFileNameW WINDOWS_FUNCTION(GetModuleFileNameW)
#define GetCommandLine GetCommandLineW
#define GetCommandLineW WINDOWS_FUNCTION(GetCommandLineW)
#define CreateProcess CreateProcessW
#define CreateProcessW WINDOWS_FUNCTION(CreateProcessW)
#define ShellExecute ShellExecuteW
#define ShellExecuteW WINDOWS_FUNCTION(ShellExecuteW)
#define CreateMutex CreateMutexW
#define CreateMutexW WINDOWS_FUNCTION(CreateMutexW)
#define OpenMutex OpenMutexW
#define OpenMutexW WINDOWS_FUNCTION(OpenMutexW)
#define CreateEvent CreateEventW
#define CreateEventW WINDOWS_FUNCTION(CreateEventW)
#define GetPrivateProfileString GetPrivateProfileStringW
#define GetPrivateProfileStringW WINDOWS_FUNCTION(GetPrivateProfileStringW)
#define WritePrivateProfileString WritePrivateProfileStringW
#define WritePrivateProfileStringW WINDOWS_FUNCTION(WritePrivateProfileStringW)
#define GetPrivateProfileInt GetPrivateProfileIntW
#define GetPrivateProfileIntW WINDOWS_FUNCTION(GetPrivateProfileIntW)
#define RegOpenKeyEx RegOpenKeyExW
#define RegOpenKeyExW WINDOWS_FUNCTION(RegOpenKeyExW)
#define RegQueryValueEx RegQueryValueExW
#define RegQueryValueExW WINDOWS_FUNCTION(RegQueryValueExW)
#define RegSetValueEx RegSetValueExW
#define RegSetValueExW WINDOWS_FUNCTION(RegSetValueExW)
#define OutputDebugString OutputDebugStringW
#define OutputDebugStringW WINDOWS_FUNCTION(OutputDebugStringW)
#define FormatMessage FormatMessageW
#define FormatMessageW WINDOWS_FUNCTION(FormatMessageW)
#define GetEnvironmentVariable GetEnvironmentVariableW
#define GetEnvironmentVariableW WINDOWS_FUNCTION(GetEnvironmentVariableW)
#define LoadLibrary LoadLibraryW
#define LoadLibraryW WINDOWS_FUNCTION(LoadLibraryW)
#define GetCurrentTime() GetTickCount()
#define Yield()
