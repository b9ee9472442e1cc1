// The image-filter base. The host hands a filter its bitmaps through the Set operations and
// then runs it; a filter overrides the operations that describe and perform its work. The
// virtual operations are declared in the order of the filter operation table.
#pragma once

#include "Bitmap.h"
#include "HostApi.h"
#include "win32.h"

struct FilterInfo;  // the host's description of the current run (frame, size, flags)
struct FilterNode;  // the host's pipeline node of a filter

// Filter capabilities.
#define IMGFLT_NONE 0
#define IMGFLT_MASK (1 << 0)
#define IMGFLT_CONTROL (1 << 1)
#define IMGFLT_FILTER (1 << 2)
#define IMGFLT_COMPOSITOR (1 << 3)

// Messages a filter sends to the host window while it runs: progress before each row
// (wParam = row, lParam = last row index), then the abort query (wParam = 0, lParam = address
// of a BOOL set to 0; the host sets it nonzero to ask for a stop).
#define FLT_PROGRESS (WM_USER + 0x20)
#define FLT_CHECKABORT (WM_USER + 0x21)

class HOSTAPI ImageFilter {
public:
    ImageFilter();
    virtual ~ImageFilter();

    virtual const char* FilterTitle() = 0;
    virtual const char* FilterAuthor() = 0;
    virtual const char* FilterCopyright() = 0;
    virtual DWORD FilterVersion() = 0;
    virtual DWORD FilterCapabilities() = 0;
    virtual int OpenAboutDialog(HWND parent) = 0;
    virtual int OpenControlDialog(HWND parent) = 0;

    virtual void SetSource(Bitmap* source);
    virtual void SetForeground(Bitmap* foreground);
    virtual void SetMask(Bitmap* mask);
    virtual void SetFilterInfo(FilterInfo* info);

    virtual BOOL RunPass(HWND host) = 0;

    virtual int Max();
    virtual int Lerp(int a, int b, float t);
    virtual int Lerp(int a, int b, int l);

    virtual DWORD ConfigSize() = 0;
    virtual BOOL ReadConfig(const void* block) = 0;
    virtual BOOL WriteConfig(void* block) = 0;

    virtual BOOL CreatePreview(HWND parent);
    virtual DWORD ChannelsRequired();
    virtual HWND DlgHandle();
    virtual void MakeDlgInteractive(HWND dialog);
    virtual BOOL IsInteractive();
    virtual void CreateNode(FilterNode* node);
    virtual FilterNode* Node();
    virtual void FilterUpdate();

protected:
    Bitmap* srcmap;
    Bitmap* frgmap;
    Bitmap* mskmap;
    FilterInfo* ifi;
    HWND vpSetup;
    FilterNode* node;
};
