// Command slots and parameter indexes by name: the numbers that handlers, the script machine
// and the tests read, named once here. The catalogue (command_catalogue.cpp) names the same
// commands and parameters as text for ktbin\ktc.kbn and the compiler; a test keeps the two in
// step.
#pragma once

namespace kesto::formats {

namespace slot {
constexpr int kLayerSet = 1;
constexpr int kLayerRemove = 3;
constexpr int kLayerInfo = 4;
constexpr int kBlockBranch = 11;
constexpr int kEndProgram = 12;
constexpr int kSetCommandSwitches = 13;
constexpr int kDimensionReal = 20;
constexpr int kFrameRateSet = 23;
constexpr int kGoto = 28;
constexpr int kCall = 29;
constexpr int kBlockBegin = 30;
constexpr int kBlockJumpEnd = 31;
constexpr int kBlockBreak = 32;
constexpr int kBlockRepeat = 33;
constexpr int kBlockEnd = 34;
constexpr int kInputSwitches = 35;
constexpr int kDimensionInteger = 36;
constexpr int kLabelExists = 38;
constexpr int kAssign = 39;
constexpr int kLoopBegin = 41;
constexpr int kLoopBreak = 42;
constexpr int kLoopContinue = 43;
constexpr int kLoopEnd = 44;
constexpr int kMathFunction = 46;
constexpr int kLayoutCompute = 47;
constexpr int kReturn = 62;
constexpr int kMessageEnd = 64;
constexpr int kDimensionText = 75;
constexpr int kTaskSet = 77;
constexpr int kTaskEnd = 78;
constexpr int kTaskInfo = 79;
constexpr int kVariableTool = 84;
constexpr int kVariableInfo = 85;
constexpr int kWait = 86;
constexpr int kMenuItem = 48;
constexpr int kPopupMenu = 49;
constexpr int kMenuRemove = 50;
constexpr int kMenuQuery = 51;
constexpr int kTrayIcon = 82;
constexpr int kWindowCommand = 87;
constexpr int kWindowHide = 88;
constexpr int kWindowQuery = 89;
} // namespace slot

// Parameter indexes, prefixed with their command's name.
namespace parameter {

constexpr int kLayerSetLayerPath = 0;
constexpr int kLayerSetVisible = 1;
constexpr int kLayerSetOpacity = 2;
constexpr int kLayerSetPosX = 3;
constexpr int kLayerSetPosY = 4;
constexpr int kLayerSetOrder = 5;
constexpr int kLayerSetWidth = 6;
constexpr int kLayerSetHeight = 7;
constexpr int kLayerSetCapture = 13;
constexpr int kLayerSetGpuValue1 = 14;
constexpr int kLayerSetFloatValue1 = 18;
constexpr int kLayerSetPlaceX = 21;
constexpr int kLayerSetPlaceY = 22;
constexpr int kLayerSetLevel = 23;
constexpr int kLayerSetColourValue = 24;
constexpr int kLayerSetByteValue = 25;
constexpr int kLayerSetLayerText = 26;
constexpr int kLayerSetGpuLevel = 27;
constexpr int kLayerSetKeepBuffer = 28;
constexpr int kLayerSetImageFile = 29;
constexpr int kLayerSetShareImage = 30;
constexpr int kLayerSetAlphaImage = 31;
constexpr int kLayerSetMaskProgress = 33;
constexpr int kLayerSetMaskLayer = 34;
constexpr int kLayerSetMaskSoftness = 35;
constexpr int kLayerSetBlendMode = 36;
constexpr int kLayerSetExtraValue = 38;

constexpr int kLayerRemoveLayerPath = 0;

constexpr int kLayerInfoLayerPath = 0;
// The selectors Exists (1) ... ExtraValue (19) follow in catalogue order.
constexpr int kLayerInfoExists = 1;
constexpr int kLayerInfoExtraValue = 19;
constexpr int kLayerInfoResult = 20;
constexpr int kLayerInfoX = 21;
constexpr int kLayerInfoY = 22;

constexpr int kBlockBranchCondition = 0;
constexpr int kBlockBranchNextBranch = 1;

constexpr int kEndProgramRestart = 0;

// Switch1 ... Switch98 at 2 ... 99.
constexpr int kSetCommandSwitchesSwitch1 = 2;
constexpr int kSetCommandSwitchesSwitch98 = 99;

constexpr int kDimensionVariable = 0; // DimensionInteger, DimensionReal and DimensionText
constexpr int kDimensionValue = 1;

constexpr int kFrameRateSetFrameRate = 0;
constexpr int kFrameRateSetFrameSkip = 1;

constexpr int kGotoLabel = 0;

// Integer1 ... Integer10, Real1 ... Real10 and Text1 ... Text10 follow one another.
constexpr int kCallLabel = 0;
constexpr int kCallInteger1 = 1;
constexpr int kCallReal1 = 11;
constexpr int kCallText1 = 21;

constexpr int kBlockBeginCondition = 0;
constexpr int kBlockBeginNextBranch = 1;
constexpr int kBlockBeginBlockEnd = 2;

// BlockBreak, BlockRepeat, LoopBreak and LoopContinue.
constexpr int kCount = 0;

constexpr int kInputSwitchesKeyboard = 0;
constexpr int kInputSwitchesJoystick = 1;
constexpr int kInputSwitchesMouse = 2;

constexpr int kLabelExistsLabel = 0;
constexpr int kLabelExistsResult = 1;
constexpr int kLabelExistsQuery = 2;

constexpr int kAssignTarget = 0;
constexpr int kAssignValue = 1;

constexpr int kLoopBeginCount = 1;
constexpr int kLoopBeginExit = 2;

constexpr int kMathFunctionResult = 0;
constexpr int kMathFunctionX = 1;
constexpr int kMathFunctionY = 2;
constexpr int kMathFunctionText = 3;
constexpr int kMathFunctionSin = 4;
constexpr int kMathFunctionAsin = 5;
constexpr int kMathFunctionSinh = 6;
constexpr int kMathFunctionCos = 7;
constexpr int kMathFunctionAcos = 8;
constexpr int kMathFunctionCosh = 9;
constexpr int kMathFunctionTan = 10;
constexpr int kMathFunctionAtan = 11;
constexpr int kMathFunctionAtan2 = 12;
constexpr int kMathFunctionTanh = 13;
constexpr int kMathFunctionSqrt = 14;
constexpr int kMathFunctionAbs = 15;
constexpr int kMathFunctionExp = 16;
constexpr int kMathFunctionLog = 17;
constexpr int kMathFunctionLog10 = 18;
constexpr int kMathFunctionPower = 19;
constexpr int kMathFunctionRandom = 20;
constexpr int kMathFunctionCrc32 = 21;

constexpr int kLayoutComputeIntegers = 0;
constexpr int kLayoutComputeReals = 1;

// Integer1 ... Integer10, Real1 ... Real10 and Text1 ... Text10 follow one another.
constexpr int kReturnInteger1 = 0;

constexpr int kTaskSetTaskPath = 0;
constexpr int kTaskSetRunFlagA = 1;
constexpr int kTaskSetRunFlagB = 2;
constexpr int kTaskSetOrder = 3;
constexpr int kTaskSetInteger1 = 4;
constexpr int kTaskSetReal1 = 14;
constexpr int kTaskSetText1 = 24;
constexpr int kTaskSetStartLabel = 34;
constexpr int kTaskSetState = 35;
constexpr int kTaskSetRerun = 37;

constexpr int kTaskEndTaskPath = 0;

constexpr int kTaskInfoTaskPath = 0;
constexpr int kTaskInfoResult = 1;
constexpr int kTaskInfoExists = 2;
constexpr int kTaskInfoRunFlagA = 3;
constexpr int kTaskInfoRunFlagB = 4;
constexpr int kTaskInfoOrder = 5;
constexpr int kTaskInfoSourceFile = 6;
constexpr int kTaskInfoScriptNumber = 7;
constexpr int kTaskInfoLine = 8;
constexpr int kTaskInfoCallerSourceFile = 9;
constexpr int kTaskInfoCallerScriptNumber = 10;
constexpr int kTaskInfoCallerLine = 11;
constexpr int kTaskInfoMessageId1 = 12;
constexpr int kTaskInfoMessageId2 = 13;
constexpr int kTaskInfoBlockDepth = 16;
constexpr int kTaskInfoCallDepth = 17;
constexpr int kTaskInfoLoopDepth = 18;
constexpr int kTaskInfoState = 19;

constexpr int kVariableToolSource = 0;
constexpr int kVariableToolDestination = 1;
constexpr int kVariableToolRemove = 2;
constexpr int kVariableToolSubstring = 3;
constexpr int kVariableToolStart = 4;
constexpr int kVariableToolLength = 5;
constexpr int kVariableToolConvert = 6;
constexpr int kVariableToolUpperAscii = 7;
constexpr int kVariableToolUpper = 8;
constexpr int kVariableToolLowerAscii = 9;
constexpr int kVariableToolLower = 10;
constexpr int kVariableToolFullWidth = 11;
constexpr int kVariableToolHalfWidth = 12;
constexpr int kVariableToolResize = 13;
constexpr int kVariableToolInsert = 14;
constexpr int kVariableToolDelete = 15;

constexpr int kVariableInfoVariable = 0;
constexpr int kVariableInfoResult = 1;
constexpr int kVariableInfoType = 2;
constexpr int kVariableInfoFirstCharacter = 3;
constexpr int kVariableInfoDimensions = 4;
// Size1 ... Size8 at 5 ... 12.
constexpr int kVariableInfoSize1 = 5;
constexpr int kVariableInfoLength = 13;
constexpr int kVariableInfoSearch = 14;
constexpr int kVariableInfoSearchInteger = 15;
constexpr int kVariableInfoSearchReal = 16;
constexpr int kVariableInfoSearchText = 17;
constexpr int kVariableInfoSearchStart = 18;

constexpr int kWaitFrames = 0;
constexpr int kWaitMilliseconds = 1;

constexpr int kMenuItemMenuPath = 0;
constexpr int kMenuItemText = 1;
constexpr int kMenuItemOrder = 2;
constexpr int kMenuItemVisible = 3;
constexpr int kMenuItemEnabled = 4;
constexpr int kMenuItemChecked = 5;
constexpr int kMenuItemCommandId = 6;

constexpr int kPopupMenuMenuPath = 0;
constexpr int kPopupMenuShow = 1;

constexpr int kMenuRemoveMenuPath = 0;

constexpr int kMenuQueryResult = 0;
constexpr int kMenuQueryMenuPath = 1;
constexpr int kMenuQueryText = 2;
constexpr int kMenuQueryExists = 3;
constexpr int kMenuQueryOrder = 4;
constexpr int kMenuQueryVisible = 5;
constexpr int kMenuQueryEnabled = 6;
constexpr int kMenuQueryChecked = 7;
constexpr int kMenuQueryCommandId = 8;

constexpr int kTrayIconShow = 0;
constexpr int kTrayIconTooltip = 1;
constexpr int kTrayIconIconLayer = 2;
constexpr int kTrayIconMenuPath = 3;

constexpr int kWindowCommandWindow = 0;
constexpr int kWindowCommandTitle = 1;
constexpr int kWindowCommandOpacity = 2;
constexpr int kWindowCommandVisible = 3;
constexpr int kWindowCommandX = 4;
constexpr int kWindowCommandY = 5;
constexpr int kWindowCommandZOrder = 6;
constexpr int kWindowCommandWidth = 7;
constexpr int kWindowCommandHeight = 8;
constexpr int kWindowCommandShownWidth = 9;
constexpr int kWindowCommandShownHeight = 10;
constexpr int kWindowCommandForeground = 11;
constexpr int kWindowCommandMaximiseBox = 12;
constexpr int kWindowCommandFullScreen = 13;
constexpr int kWindowCommandMinimise = 14;
constexpr int kWindowCommandToggleMaximise = 15;
constexpr int kWindowCommandMaximiseAllowed = 16;
constexpr int kWindowCommandMinimiseAllowed = 17;
constexpr int kWindowCommandCloseMode = 18;
constexpr int kWindowCommandFlashCount = 19;
constexpr int kWindowCommandFlashInterval = 20;
constexpr int kWindowCommandRootLayer = 21;
constexpr int kWindowCommandMenuName = 22;
constexpr int kWindowCommandShapeLayer = 23;
constexpr int kWindowCommandDragLayer = 24;
constexpr int kWindowCommandResizable = 25;

constexpr int kWindowHideWindow = 0;

constexpr int kWindowQueryWindow = 0;
constexpr int kWindowQueryResult = 1;
constexpr int kWindowQueryOpen = 2;
constexpr int kWindowQueryOpacity = 3;
constexpr int kWindowQueryVisible = 4;
constexpr int kWindowQueryActive = 5;
constexpr int kWindowQueryTitle = 6;
constexpr int kWindowQueryX = 7;
constexpr int kWindowQueryY = 8;
constexpr int kWindowQueryWidth = 10;
constexpr int kWindowQueryHeight = 11;
constexpr int kWindowQueryClientWidth = 12;
constexpr int kWindowQueryClientHeight = 13;
constexpr int kWindowQueryMonitor = 14;
constexpr int kWindowQueryFullScreen = 15;
constexpr int kWindowQueryMaximised = 16;
constexpr int kWindowQueryMinimised = 17;

} // namespace parameter
} // namespace kesto::formats
