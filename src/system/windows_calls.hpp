#pragma once

// The system functions that the Windows layer calls, each through one entry
// of a table, so that a test can make any call fail or fall short and see
// what the layer makes of it.  A failing entry sets the thread's last error,
// as the system's own functions do.  The program never changes the table.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace secplot {

struct WindowsCalls {
    HANDLE (*createFile)(const char* name, DWORD access, DWORD share, DWORD disposition);
    BOOL (*readFile)(HANDLE handle, void* data, DWORD count, DWORD* read);
    BOOL (*writeFile)(HANDLE handle, const void* data, DWORD count, DWORD* written);
    BOOL (*setFilePointer)(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* at, DWORD method);
    BOOL (*setEndOfFile)(HANDLE handle);
    DWORD (*getFileType)(HANDLE handle);
    BOOL (*getFileInformation)(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info);
    BOOL (*getFileInformationEx)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size);
    BOOL (*closeHandle)(HANDLE handle);
    HANDLE (*getStdHandle)(DWORD which);
    BOOL (*setStdHandle)(DWORD which, HANDLE handle);
    void (*sleep)(DWORD milliseconds);
};

// The table in use; it starts out with the system's own functions.
WindowsCalls& windowsCalls();
// The system's own functions, for a test to put back or to call through.
const WindowsCalls& systemWindowsCalls();

}  // namespace secplot
