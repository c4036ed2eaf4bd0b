// The one header through which client/ and app/ reach the platform.
//
// On Windows it is the system's own WinHTTP and kernel interface. Elsewhere it is the
// project's POSIX stand-in (platform/), or, in unit tests, the scripted fake that is linked
// in its place: both implement the same declarations, so the choice is made at link time.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>
#else
#include "tavrel/posix/winhttp.h"
#endif
