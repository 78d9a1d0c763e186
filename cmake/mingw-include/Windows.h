// MinGW-w64 names the header windows.h; sources written for Windows' case-insensitive file
// systems (Boost.Process among them) include Windows.h.
#include <windows.h>
