/* Imports a function of each library the programs delay-load (and of uxtheme, which Windows loads
 * for their windows), the way the programs imported them before: started beside the planted
 * libraries, it loads every one of them, which shows that a planted library would run. It calls
 * none of them. */
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <dbghelp.h>
#include <iphlpapi.h>
#include <uxtheme.h>
#include <wincrypt.h>
#include <winver.h>
#define SECURITY_WIN32
#include <security.h>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 1000) return 0;
  BCryptGenRandom(NULL, NULL, 0, 0);
  CertOpenStore(NULL, 0, 0, 0, NULL);
  SymGetOptions();
  GetFileVersionInfoSizeW(NULL, NULL);
  GetNetworkParams(NULL, NULL);
  InitSecurityInterfaceW();
  IsThemeActive();
  return 1;
}
