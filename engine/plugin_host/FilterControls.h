// The controls of the filter's Control dialog that tarnwick drives, as its template (dialog
// 102 in the module's resources) lays them out: the key swatch and a spinner per threshold,
// each spinner beside the edit and the label of its channel. A host learns these ids from the
// template; tests check them against the one the built module carries.
#pragma once

namespace tarnwick_engine {

inline constexpr int kFilterControlDialog = 102;
inline constexpr int kKeySwatchControl = 1029;
inline constexpr int kRedSpinnerControl = 1046;
inline constexpr int kGreenSpinnerControl = 1047;
inline constexpr int kBlueSpinnerControl = 1048;

}  // namespace tarnwick_engine
