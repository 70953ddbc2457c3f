// Command slots and parameter indexes by name: the numbers that handlers, the script machine
// and the tests read, named once here. The catalogue (command_catalogue.cpp) names the same
// commands and parameters as text for ktbin\ktc.kbn and the compiler; a test keeps the two in
// step.
#pragma once

namespace kesto::formats {

namespace slot {
// Each slot value indexes the catalogue's array of kCommandSlots (100) entries, so it must lie in
// 0-99. The 68 slot constants in this namespace each have their own number, so one slot names one
// command.
constexpr int kLayerSet = 1;
constexpr int kLayerEdit = 2;
constexpr int kLayerRemove = 3;
constexpr int kLayerInfo = 4;
constexpr int kClipboardPut = 5;
constexpr int kClipboardGet = 6;
// The slots here are not grouped by value: 7 and 8, between ClipboardGet (6) and DialogCommand
// (10), belong to the CSV commands in the second group.
constexpr int kDialogCommand = 10;
constexpr int kBlockBranch = 11;
constexpr int kEndProgram = 12;
constexpr int kSetCommandSwitches = 13;
// The three dimension commands sit far apart, at slots 20, 36 and 75, so they cannot be found as
// one range of slots.
constexpr int kDimensionReal = 20;
constexpr int kFrameRateSet = 23;
constexpr int kGoto = 28;
constexpr int kCall = 29;
// Slots 30 to 34 run in a row: BlockBegin, BlockJumpEnd, BlockBreak, BlockRepeat, BlockEnd.
// BlockBranch sits apart at 11.
constexpr int kBlockBegin = 30;
constexpr int kBlockJumpEnd = 31;
constexpr int kBlockBreak = 32;
constexpr int kBlockRepeat = 33;
constexpr int kBlockEnd = 34;
constexpr int kInputSwitches = 35;
constexpr int kDimensionInteger = 36;
constexpr int kLabelExists = 38;
constexpr int kAssign = 39;
// LoopBegin through LoopEnd take 41 to 44 in a row, just after Assign (39) and LoadData (40).
constexpr int kLoopBegin = 41;
constexpr int kLoopBreak = 42;
constexpr int kLoopContinue = 43;
constexpr int kLoopEnd = 44;
constexpr int kMathFunction = 46;
constexpr int kLayoutCompute = 47;
constexpr int kCursorCommand = 55;
constexpr int kReturn = 62;
constexpr int kMessageEnd = 64;
constexpr int kDimensionText = 75;
constexpr int kTaskSet = 77;
constexpr int kTaskEnd = 78;
constexpr int kTaskInfo = 79;
constexpr int kVariableTool = 84;
constexpr int kVariableInfo = 85;
constexpr int kWait = 86;
// Save data, files and frame sequences.
constexpr int kCsvRead = 7;
constexpr int kCsvCount = 8;
constexpr int kFileCommand = 15;
constexpr int kFileQuery = 16;
constexpr int kLoadData = 40;
constexpr int kRegistryRead = 61;
constexpr int kSaveData = 69;
constexpr int kSaveSlotsClear = 70;
constexpr int kFrameSequence = 91;
constexpr int kFrameSequenceFree = 92;
constexpr int kFrameSequenceInfo = 93;
// SoundSet, SoundDelete and SoundInfo take 72 to 74 in a row. Each of the three reads its sound at
// parameter index 0 (kSoundSetPath, kSoundDeletePath, kSoundInfoPath).
constexpr int kSoundSet = 72;
constexpr int kSoundDelete = 73;
constexpr int kSoundInfo = 74;
constexpr int kRunSettings = 76;
// FontStyle and FontStyleQuery fill 21 and 22, between DimensionReal (20) and FrameRateSet (23) in
// the first group.
constexpr int kFontStyle = 21;
constexpr int kFontStyleQuery = 22;
constexpr int kMessageSettings = 80;
constexpr int kMessageSettingsQuery = 81;
constexpr int kMessageText = 90;
constexpr int kMessageValue = 94;
constexpr int kMenuItem = 48;
constexpr int kPopupMenu = 49;
constexpr int kMenuRemove = 50;
constexpr int kMenuQuery = 51;
constexpr int kTrayIcon = 82;
// WindowCommand, WindowHide and WindowQuery take 87 to 89. Each reads its window at parameter
// index 0.
constexpr int kWindowCommand = 87;
constexpr int kWindowHide = 88;
constexpr int kWindowQuery = 89;
} // namespace slot

// Parameter indexes, prefixed with their command's name.
namespace parameter {

// Each command's indexes start again from 0, so a number here means something only together with
// its command's slot. The catalogue's parameter vector is indexed by parameter index, so
// LayerSet's list needs at least 39 entries to reach ExtraValue at 38.
constexpr int kLayerSetLayerPath = 0;
constexpr int kLayerSetVisible = 1;
constexpr int kLayerSetOpacity = 2;
constexpr int kLayerSetPosX = 3;
constexpr int kLayerSetPosY = 4;
constexpr int kLayerSetOrder = 5;
constexpr int kLayerSetWidth = 6;
constexpr int kLayerSetHeight = 7;
// No constant names indexes 8 to 12. The catalogue still holds a place for each of them, which
// keeps Capture at 13.
constexpr int kLayerSetCapture = 13;
// GpuValue1 at 14 and FloatValue1 at 18 leave 15 to 17 with no constant here.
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
// Index 32 has no constant. The mask settings run in a row from 33 to 35.
constexpr int kLayerSetMaskProgress = 33;
constexpr int kLayerSetMaskLayer = 34;
constexpr int kLayerSetMaskSoftness = 35;
constexpr int kLayerSetBlendMode = 36;
// Index 37 has no constant. ExtraValue at 38 is the highest LayerSet index named.
constexpr int kLayerSetExtraValue = 38;

// LayerEdit: argument position n is parameter index n - 1.
constexpr int kLayerEditTarget = 0;
// By the rule above, Output is argument position 2 and Param (4) is position 5. Index 3, position
// 4, has no constant.
constexpr int kLayerEditOutput = 1;
constexpr int kLayerEditThird = 2;
constexpr int kLayerEditParam = 4;
constexpr int kLayerEditText = 5;
constexpr int kLayerEditLeft = 6;
constexpr int kLayerEditTop = 7;
constexpr int kLayerEditRight = 8;
constexpr int kLayerEditBottom = 9;
constexpr int kLayerEditOutWidth = 10;
constexpr int kLayerEditOutHeight = 11;
constexpr int kLayerEditSrcLeft100 = 12;
constexpr int kLayerEditSrcTop100 = 13;
constexpr int kLayerEditSrcRight100 = 14;
constexpr int kLayerEditSrcBottom100 = 15;
constexpr int kLayerEditOutWidth100 = 16;
constexpr int kLayerEditOutHeight100 = 17;
constexpr int kLayerEditScaleNearest = 18;
constexpr int kLayerEditScaleBilinear = 19;
constexpr int kLayerEditScaleBicubic = 20;
constexpr int kLayerEditScaleReduce = 21;
constexpr int kLayerEditScaleLanczos = 22;
// Rotate at 23 is argument position 24. Index 24 has no constant before Saturation at 25.
constexpr int kLayerEditRotate = 23;
constexpr int kLayerEditSaturation = 25;
constexpr int kLayerEditColorBalance = 26;
constexpr int kLayerEditSepia = 27;
// The five paste operations take indexes 28 to 32, which are argument positions 29 to 33.
constexpr int kLayerEditPaste = 28;
constexpr int kLayerEditPasteMerge = 29;
constexpr int kLayerEditCrossfade = 30;
constexpr int kLayerEditPasteDifference = 31;
constexpr int kLayerEditPasteCommon = 32;
constexpr int kLayerEditTrim = 33;
constexpr int kLayerEditCanvas = 34;
constexpr int kLayerEditBrightness = 35;
constexpr int kLayerEditThreshold = 36;
constexpr int kLayerEditFlipVertical = 37;
constexpr int kLayerEditFlipHorizontal = 38;
constexpr int kLayerEditMosaic = 39;
constexpr int kLayerEditBlur = 40;
constexpr int kLayerEditShuffle = 41;
constexpr int kLayerEditNegative = 42;
constexpr int kLayerEditFillOpaque = 43;
constexpr int kLayerEditFillAlpha = 44;
constexpr int kLayerEditFillColor = 45;
constexpr int kLayerEditTextStyle = 46;
constexpr int kLayerEditDrawText = 47;
constexpr int kLayerEditCopyLayer = 48;
constexpr int kLayerEditCopyPixels = 49;
constexpr int kLayerEditSwapImages = 50;
constexpr int kLayerEditSwapImagesOnly = 51;
// GpuPaste at 52, argument position 53, is the highest LayerEdit index named.
constexpr int kLayerEditGpuPaste = 52;

constexpr int kLayerRemoveLayerPath = 0;

constexpr int kLayerInfoLayerPath = 0;
// The selectors Exists (1) ... ExtraValue (19) follow in catalogue order.
constexpr int kLayerInfoExists = 1;
// Counting from Exists at 1, the k-th selector is at k, so the fifth is at 5 and ExtraValue closes
// the run of 19.
constexpr int kLayerInfoExtraValue = 19;
// Result, X and Y follow the last selector, at 20 to 22.
constexpr int kLayerInfoResult = 20;
constexpr int kLayerInfoX = 21;
constexpr int kLayerInfoY = 22;

constexpr int kClipboardPutEnable = 0;
constexpr int kClipboardPutText = 1;
constexpr int kClipboardGetEnable = 0;
constexpr int kClipboardGetResult = 1;

constexpr int kDialogCommandCaption = 0;
constexpr int kDialogCommandMessage = 1;
// DialogCommand has no constant for indexes 2 to 8, between Message (1) and InitialText (9), nor
// for 12.
constexpr int kDialogCommandInitialText = 9;
constexpr int kDialogCommandInputResult = 10;
constexpr int kDialogCommandResult = 11;
// The four dialog kinds, OkCancel, YesNo, YesNoCancel and Input, take 13 to 16 in a row.
constexpr int kDialogCommandOkCancel = 13;
constexpr int kDialogCommandYesNo = 14;
constexpr int kDialogCommandYesNoCancel = 15;
constexpr int kDialogCommandInput = 16;
constexpr int kDialogCommandMaxLength = 17;
constexpr int kDialogCommandDefaultButton = 18;
constexpr int kDialogCommandIcon = 19;

// CursorCommand's indexes run with no gap from 0 to 10.
constexpr int kCursorCommandMode = 0;
constexpr int kCursorCommandIdleTime = 1;
constexpr int kCursorCommandShowOnMove = 2;
constexpr int kCursorCommandShowOnButton = 3;
constexpr int kCursorCommandShowOnWheel = 4;
constexpr int kCursorCommandX = 5;
constexpr int kCursorCommandY = 6;
constexpr int kCursorCommandShape = 7;
constexpr int kCursorCommandHotSpotX = 8;
constexpr int kCursorCommandHotSpotY = 9;
constexpr int kCursorCommandLayerPath = 10;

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
// IntegerN is at N, RealN at 10 + N and TextN at 20 + N. So Real4 = 14, Text10 = 30, and Call's
// highest argument index is 30.
constexpr int kCallInteger1 = 1;
constexpr int kCallReal1 = 11;
constexpr int kCallText1 = 21;

// Condition and NextBranch are 0 and 1, as in BlockBranch. Only BlockBegin adds BlockEnd at 2.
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

// LoopBegin's constants start at 1, and no constant here names its index 0.
constexpr int kLoopBeginCount = 1;
constexpr int kLoopBeginExit = 2;

// Result, X, Y and Text take 0 to 3. The functions from Sin (4) to Crc32 (21) are 18 indexes in a
// row.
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
// The three runs of ten are Integer 4 to 13, Real 14 to 23 and Text 24 to 33. For example Real1 =
// 4 + 10 = 14, which puts StartLabel right after, at 34.
constexpr int kTaskSetInteger1 = 4;
constexpr int kTaskSetReal1 = 14;
constexpr int kTaskSetText1 = 24;
constexpr int kTaskSetStartLabel = 34;
constexpr int kTaskSetState = 35;
// Rerun at 37 follows State at 35. Index 36 has no constant.
constexpr int kTaskSetRerun = 37;

constexpr int kTaskEndTaskPath = 0;

constexpr int kTaskInfoTaskPath = 0;
// TaskInfo puts Result at 1, before its selectors, which run from 2.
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
// Indexes 14 and 15 have no constant. The depth counts run 16 to 18, with State last at 19.
constexpr int kTaskInfoBlockDepth = 16;
constexpr int kTaskInfoCallDepth = 17;
constexpr int kTaskInfoLoopDepth = 18;
constexpr int kTaskInfoState = 19;

// Source and Destination come first at 0 and 1. The operations Remove through Delete take 2 to 15,
// and Start and Length at 4 and 5 fall inside that run.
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

// CsvRead and CsvCount.
constexpr int kCsvFileName = 0;
constexpr int kCsvResult = 1;

// FileCommand's indexes run with no gap from 0 to 15. Quality (9) sits just before the three image
// formats at 11 to 13.
constexpr int kFileCommandFileA = 0;
constexpr int kFileCommandFileB = 1;
constexpr int kFileCommandFolder = 2;
constexpr int kFileCommandCreateFolder = 3;
constexpr int kFileCommandCopy = 4;
constexpr int kFileCommandDelete = 5;
constexpr int kFileCommandOpen = 6;
constexpr int kFileCommandOpenAndWait = 7;
constexpr int kFileCommandParameters = 8;
constexpr int kFileCommandQuality = 9;
constexpr int kFileCommandLayerPath = 10;
constexpr int kFileCommandBmp = 11;
constexpr int kFileCommandPng = 12;
constexpr int kFileCommandJpeg = 13;
constexpr int kFileCommandPreloadImage = 14;
constexpr int kFileCommandPreloadSound = 15;

constexpr int kFileQueryFolder = 0;
constexpr int kFileQueryFile = 1;
constexpr int kFileQueryImage = 2;
constexpr int kFileQuerySound = 3;
constexpr int kFileQueryExists = 4;
constexpr int kFileQuerySize = 5;
constexpr int kFileQueryProgram = 6;
// Result comes last, at 7, after the selectors 0 to 6.
constexpr int kFileQueryResult = 7;

constexpr int kRegistryReadKey = 0;
constexpr int kRegistryReadValueName = 1;
constexpr int kRegistryReadResult = 2;

// SaveData and LoadData.
constexpr int kSaveFileName = 0;
constexpr int kSaveSlot = 1;
constexpr int kSaveVariable = 2;
constexpr int kSaveLayerPath = 3;

constexpr int kFrameSequenceLayerPath = 0;
constexpr int kFrameSequenceFileName = 1;
constexpr int kFrameSequenceFrame = 2;

// Result is at 0, before FrameCount. Value1 at 2 and Value3 at 4 leave index 3 with no constant.
constexpr int kFrameSequenceInfoResult = 0;
constexpr int kFrameSequenceInfoFrameCount = 1;
constexpr int kFrameSequenceInfoValue1 = 2;
constexpr int kFrameSequenceInfoValue3 = 4;
constexpr int kSoundSetPath = 0;
constexpr int kSoundSetEnable = 1;
constexpr int kSoundSetFile = 2;
constexpr int kSoundSetPlay = 3;
constexpr int kSoundSetPause = 4;
constexpr int kSoundSetFadeTime = 5;
constexpr int kSoundSetStartPos = 6;
constexpr int kSoundSetLoopStart = 7;
constexpr int kSoundSetLoopEnd = 8;
constexpr int kSoundSetPlayCount = 9;
constexpr int kSoundSetVolume = 10;
constexpr int kSoundSetPan = 11;
constexpr int kSoundSetFrequency = 12;

constexpr int kSoundDeletePath = 0;

constexpr int kSoundInfoPath = 0;
// The selectors Loaded (1) ... AverageBytesPerSecond (21) follow in catalogue order.
constexpr int kSoundInfoLoaded = 1;
// Frequency, FileName and Format lie inside the 21 selectors. Result follows the last selector at
// 22.
constexpr int kSoundInfoFrequency = 7;
constexpr int kSoundInfoFileName = 8;
constexpr int kSoundInfoFormat = 9;
constexpr int kSoundInfoAverageBytesPerSecond = 21;
constexpr int kSoundInfoResult = 22;

constexpr int kRunSettingsScreenSaverBlock = 0;
constexpr int kRunSettingsRunWhileInactive = 1;
constexpr int kRunSettingsClockRun1 = 2;
// FontStyle and FontStyleQuery share these settings, but each query index is one lower, because
// FontStyle takes 0 for Slot. For example, FaceNumber is 1 against 0 and Bold is 9 against 8.
constexpr int kFontStyleSlot = 0;
constexpr int kFontStyleFaceNumber = 1;
constexpr int kFontStyleFaceName = 2;
constexpr int kFontStyleSmoothing = 3;
constexpr int kFontStyleColour = 4;
constexpr int kFontStyleSecondColour = 5;
constexpr int kFontStyleBlend = 6;
constexpr int kFontStyleSize = 7;
constexpr int kFontStyleHeight = 8;
constexpr int kFontStyleBold = 9;

constexpr int kFontStyleQueryFaceNumber = 0;
constexpr int kFontStyleQueryFaceName = 1;
constexpr int kFontStyleQuerySmoothing = 2;
constexpr int kFontStyleQueryColour = 3;
constexpr int kFontStyleQuerySecondColour = 4;
constexpr int kFontStyleQueryBlend = 5;
constexpr int kFontStyleQuerySize = 6;
constexpr int kFontStyleQueryHeight = 7;
constexpr int kFontStyleQueryBold = 8;
constexpr int kFontStyleQueryFaceCount = 9;
constexpr int kFontStyleQueryReserved = 10;
constexpr int kFontStyleQueryScriptFlag = 11;
constexpr int kFontStyleQueryAdvance = 12;
constexpr int kFontStyleQueryInkHeight = 13;
// Index 14 has no constant. Result comes last at 16.
constexpr int kFontStyleQueryCharacter = 15;
constexpr int kFontStyleQueryResult = 16;

// MessageSettings runs with no gap from 0 to 19. Its four advance keys take 2 to 5 and its four
// skip keys take 6 to 9.
constexpr int kMessageSettingsLayerPath = 0;
constexpr int kMessageSettingsActive = 1;
constexpr int kMessageSettingsAdvanceKey1 = 2;
constexpr int kMessageSettingsAdvanceKey2 = 3;
constexpr int kMessageSettingsAdvanceKey3 = 4;
constexpr int kMessageSettingsAdvanceKey4 = 5;
constexpr int kMessageSettingsSkipKey1 = 6;
constexpr int kMessageSettingsSkipKey2 = 7;
constexpr int kMessageSettingsSkipKey3 = 8;
constexpr int kMessageSettingsSkipKey4 = 9;
constexpr int kMessageSettingsDelay = 10;
constexpr int kMessageSettingsLineBreak = 11;
constexpr int kMessageSettingsPageBreak = 12;
constexpr int kMessageSettingsLineBreakAlt = 13;
constexpr int kMessageSettingsPageBreakAlt = 14;
constexpr int kMessageSettingsWaitClick = 15;
constexpr int kMessageSettingsReset = 16;
constexpr int kMessageSettingsEndNewLine = 17;
constexpr int kMessageSettingsEndPage = 18;
constexpr int kMessageSettingsEndWait = 19;

// The query names nothing at 0 and puts Result last, at 8. EndNewLine, EndPage and EndWait are 5
// to 7 here but 17 to 19 in MessageSettings.
constexpr int kMessageSettingsQueryActive = 1;
constexpr int kMessageSettingsQueryPenX = 2;
constexpr int kMessageSettingsQueryPenY = 3;
constexpr int kMessageSettingsQueryWaiting = 4;
constexpr int kMessageSettingsQueryEndNewLine = 5;
constexpr int kMessageSettingsQueryEndPage = 6;
constexpr int kMessageSettingsQueryEndWait = 7;
constexpr int kMessageSettingsQueryResult = 8;

constexpr int kMessageTextText = 0;
constexpr int kMessageValueValue = 0;
// MenuItem reads MenuPath at 0, but MenuQuery puts Result at 0 and MenuPath at 1. Text is 1 here
// and 2 in the query. From Order on the gap is two, because of the query's Exists at 3, so
// CommandId is 6 here and 8 there.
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

// WindowCommand's indexes run with no gap from 0 to 25, which is 26 parameters.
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
// Index 9 has no constant, between Y (8) and Width (10). Minimised at 17 is the highest
// WindowQuery index.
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
