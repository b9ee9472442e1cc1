// Resource ids of the plug-in's dialogs and their controls. The filter's and the effect's
// templates use the same control ids for the same roles.
#pragma once

// Dialogs.
#define IDD_FILTER_ABOUT 101
#define IDD_FILTER_CONTROL 102
#define IDD_EFFECT_ABOUT 103
#define IDD_EFFECT_PARAMS 104

// Controls.
#define IDC_IGNORE_BG 1005
#define IDC_INVERT 1006
#define IDC_RED_EDIT 1026
#define IDC_GREEN_EDIT 1027
#define IDC_BLUE_EDIT 1028
#define IDC_KEY_SWATCH 1029
#define IDC_ALPHA_EDIT 1030
#define IDC_RED_SPIN 1046
#define IDC_GREEN_SPIN 1047
#define IDC_BLUE_SPIN 1048
#define IDC_ALPHA_SPIN 1049

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
