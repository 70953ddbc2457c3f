// The numbers of the built-in values (variables 0-999), named once: the engine's readers and
// writers answer them and the compiler gives them the names that authors write.
#pragma once

namespace kesto::script::builtin {

constexpr int kDateTime = 0;
constexpr int kClock = 1;
constexpr int kVersionCode = 2;
constexpr int kDirectXVersion = 3;
constexpr int kSoundAvailable = 4;
constexpr int kMemoryTotal = 5;
constexpr int kMemoryLoad = 6;
constexpr int kMemoryAvailable = 7;
constexpr int kReadOnlyFolder = 9;
constexpr int kPi = 10;
constexpr int kDebugMode = 11;
constexpr int kArgument = 12;
constexpr int kArgumentCount = 13;
constexpr int kDroppedFile = 14;
constexpr int kDroppedFileCount = 15;
constexpr int kLoopCounter = 48;
constexpr int kConstant999 = 49;
constexpr int kCallInteger = 50;
constexpr int kCallReal = 51;
constexpr int kCallText = 52;
constexpr int kCallGiven = 53;
constexpr int kResultInteger = 54;
constexpr int kResultReal = 55;
constexpr int kResultText = 56;
constexpr int kResultGiven = 57;
constexpr int kTaskInteger = 58;
constexpr int kTaskReal = 59;
constexpr int kTaskText = 60;
constexpr int kProgramFolder = 71;
constexpr int kDataFolder = 72;
constexpr int kSaveFolder = 73;
constexpr int kAppDataFolder = 74;
constexpr int kDocumentsFolder = 75;
constexpr int kFormatVersion = 76;
constexpr int kFrameCount = 77;
constexpr int kScriptPassCount = 78;
constexpr int kGameClock = 79;
constexpr int kReserved80 = 80;
constexpr int kDesktopDepth = 82;
constexpr int kDesktopWidth = 83;
constexpr int kDesktopHeight = 84;
constexpr int kMaximiseRequest = 85;
constexpr int kMinimiseRequest = 86;
constexpr int kCloseRequest = 87;
constexpr int kCaptionDoubleClick = 88;
constexpr int kSettingsFlag = 89;
constexpr int kMessageTextBytes = 90;
constexpr int kMessageItemKinds = 91;
constexpr int kDeclaredCount = 92;
constexpr int kTaskName = 93;
constexpr int kTaskCount = 94;
constexpr int kLayerBase = 96;
constexpr int kSoundBase = 97;
constexpr int kTaskBase = 98;
constexpr int kMenuBase = 99;
constexpr int kMenuCommand = 100;
// Mouse x: of the main window (twice), then of windows 1-3; mouse y the same.
constexpr int kMouseX = 101;
constexpr int kMainWindowMouseX = 102;
constexpr int kWindow1MouseX = 103;
constexpr int kWindow2MouseX = 104;
constexpr int kWindow3MouseX = 105;
constexpr int kMouseY = 106;
constexpr int kMainWindowMouseY = 107;
constexpr int kWindow1MouseY = 108;
constexpr int kWindow2MouseY = 109;
constexpr int kWindow3MouseY = 110;
constexpr int kJoystickCount = 111;
constexpr int kKeyHeld = 112;
constexpr int kLastKey = 113;
constexpr int kLastMouseButton = 114;

// Families by key: one number per entry of the key alias table (held counters, press counts,
// key numbers), per joystick direction (up, down, left, right) and for the joystick buttons.
constexpr int kHeldAliasFirst = 115; // aliases 0-128
constexpr int kHeldAliasLast = 243;
constexpr int kJoystickHeldFirst = 244;
constexpr int kJoystickHeldLast = 247;
constexpr int kJoystickButtonHeld = 248;
constexpr int kPressedAliasFirst = 249; // aliases 0-128
constexpr int kPressedAliasLast = 377;
constexpr int kJoystickPressedFirst = 378;
constexpr int kJoystickPressedLast = 381;
constexpr int kJoystickButtonPressed = 382;
constexpr int kKeyAliasFirst = 383; // aliases 0-127
constexpr int kKeyAliasLast = 510;
constexpr int kJoystickKeyFirst = 511;
constexpr int kJoystickKeyLast = 514;
constexpr int kJoystickButtonKey = 515;

} // namespace kesto::script::builtin
