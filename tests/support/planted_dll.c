/* A DLL that must never be loaded: planted beside a test program under a system DLL's name.
 * It loads fine when asked, so that a loader taking it would show in the module's path. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
