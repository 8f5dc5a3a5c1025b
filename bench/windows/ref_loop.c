/* The Win32 reference loop: the least C that keeps the 3 ms status-request cadence with the
 * Windows primitives. One thread does Sleep(3) and writes a 64-byte 4/1 to the port, one does
 * Sleep(2) and reads what has arrived; the system timer runs at 1 ms (timeBeginPeriod(1)).
 *
 *   pvx_win_ref_loop <COM number> <seconds>
 */
#include <windows.h>
/* mmsystem.h needs the types of windows.h first. */
#include <mmsystem.h>
#include <stdio.h>
#include <stdlib.h>

static HANDLE g_port = INVALID_HANDLE_VALUE;
static volatile LONG g_stop = 0;

/* Starts an overlapped transfer and waits for its end. */
static BOOL Transfer(BOOL write, void* buf, DWORD n, DWORD* done, HANDLE ev) {
    OVERLAPPED ov;
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = ev;
    BOOL ok = write ? WriteFile(g_port, buf, n, done, &ov) : ReadFile(g_port, buf, n, done, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(g_port, &ov, done, TRUE);
    return ok;
}

static DWORD WINAPI Writer(void* arg) {
    unsigned char req[64] = {4, 1};
    HANDLE ev = CreateEventW(NULL, TRUE, FALSE, NULL);
    DWORD done = 0;
    (void)arg;
    while (!InterlockedCompareExchange(&g_stop, 0, 0)) {
        Sleep(3);
        if (!Transfer(TRUE, req, sizeof req, &done, ev)) break;
    }
    CloseHandle(ev);
    return 0;
}

static DWORD WINAPI Reader(void* arg) {
    unsigned char buf[512];
    HANDLE ev = CreateEventW(NULL, TRUE, FALSE, NULL);
    DWORD got = 0;
    long long total = 0;
    (void)arg;
    while (!InterlockedCompareExchange(&g_stop, 0, 0)) {
        Sleep(2);
        if (!Transfer(FALSE, buf, sizeof buf, &got, ev)) break;
        total += got;
    }
    CloseHandle(ev);
    printf("REF_BYTES_READ %lld\n", total);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: pvx_win_ref_loop <COM number> <seconds>\n");
        return 2;
    }
    wchar_t name[32];
    swprintf(name, 32, L"\\\\.\\COM%d", atoi(argv[1]));
    g_port = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, NULL);
    if (g_port == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "open failed: %lu\n", GetLastError());
        return 1;
    }
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(g_port, &dcb);
    BuildCommDCBA("baud=115200 parity=N data=8 stop=1", &dcb);
    dcb.fBinary = TRUE;
    SetCommState(g_port, &dcb);
    /* Reads return at once with what has arrived. */
    COMMTIMEOUTS t = {MAXDWORD, 0, 0, 0, 1000};
    SetCommTimeouts(g_port, &t);
    timeBeginPeriod(1);
    HANDLE threads[2] = {CreateThread(NULL, 0, Writer, NULL, 0, NULL),
                         CreateThread(NULL, 0, Reader, NULL, 0, NULL)};
    Sleep((DWORD)(atof(argv[2]) * 1000.0));
    InterlockedExchange(&g_stop, 1);
    WaitForMultipleObjects(2, threads, TRUE, 5000);
    timeEndPeriod(1);
    CloseHandle(g_port);
    printf("REF_DONE\n");
    fflush(stdout);
    return 0;
}
