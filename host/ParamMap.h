// Parameter maps: a rollup page whose controls track the values of a parameter block.
#pragma once

#include "CustomControls.h"
#include "HostApi.h"
#include "Interval.h"
#include "ParamBlock.h"
#include "ParamDimension.h"
#include "win32.h"

enum ControlType {
    TYPE_SPINNER = 0,
    TYPE_RADIO = 1,
    TYPE_SINGLECHEKBOX = 2,
    TYPE_MULTICHEKBOX = 3,
    TYPE_COLORSWATCH = 4,
};

// One row of a map's control table: parameter `pbIndex` shown by one control, or by an edit
// and its spinner.
class HOSTAPI ParamUIDesc {
public:
    ParamUIDesc(int index, ControlType type, int id);
    ParamUIDesc(int index, EditSpinnerType spinType, int editId, int spinId, float low,
                float high, float scale, ParamDimension* dim);

    int pbIndex;
    ControlType type;
    EditSpinnerType spinType;
    int ctrlIDs[2];
    int count;
    float low;
    float high;
    float scale;
    ParamDimension* dim;
};

class IParamMap;

// A plug-in's own handler attached to a map: gets WM_INITDIALOG once attached, then every
// message of the page. The map owns it and ends it with Dispose.
class HOSTAPI ParamMapUserDlgProc {
public:
    virtual BOOL HandleMessage(TimeValue t, IParamMap* map, HWND page, UINT message,
                               WPARAM wParam, LPARAM lParam) = 0;
    virtual void Dispose() = 0;
    virtual void SetThing(void* thing);

protected:
    ~ParamMapUserDlgProc() = default;
};

class HOSTAPI IParamMap {
public:
    // Brings the controls up to date with the block; never writes the block.
    virtual void Invalidate() = 0;
    virtual void SetParamBlock(IParamArray* block) = 0;
    virtual IParamArray* GetParamBlock() = 0;
    virtual void SetUserDlgProc(ParamMapUserDlgProc* proc) = 0;
    virtual ParamMapUserDlgProc* GetUserDlgProc() = 0;
    virtual HWND GetHWnd() = 0;

protected:
    ~IParamMap() = default;
};

// The render-effects panel.
class HOSTAPI IRendParams {
public:
    virtual TimeValue GetTime() = 0;
    virtual HWND AddRollupPage(HINSTANCE module, LPCSTR dlgTemplate, DLGPROC proc, LPCSTR title,
                               LPARAM param = 0, DWORD flags = 0) = 0;
    virtual void DeleteRollupPage(HWND page) = 0;

protected:
    ~IRendParams() = default;
};

HOSTAPI IParamMap* CreateRParamMap(ParamUIDesc* desc, int count, IParamArray* block,
                                   IRendParams* ip, HINSTANCE module, LPCSTR dlgTemplate,
                                   LPCSTR title, DWORD flags);
HOSTAPI void DestroyRParamMap(IParamMap* map);
