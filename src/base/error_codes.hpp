// The engine's error codes, named once. Every code the engine reports has its name here and a
// text, either built into reporting (codes that can arise before ktbin\kte.kbn is read) or in
// the error-text file that the compiler writes; a test keeps the three in step.
#pragma once

#include <span>

#include "base/error_report.hpp"

namespace kesto::base {

// X(name, code): one line per code, in ascending order.
#define KESTO_ERROR_CODES(X)                                                                                 \
    X(kLicenceNotice, 100000)                                                                                \
    X(kOutOfMemory, 100010)                                                                                  \
    X(kUnsupportedFileFormat, 100030)                                                                        \
    X(kNotBmp, 100070)                                                                                       \
    X(kBadBmpDataOffset, 100080)                                                                             \
    X(kCompressedBmp, 100090)                                                                                \
    X(kImageTooLarge, 100091)                                                                                \
    X(kTopDownBmp, 100092)                                                                                   \
    X(kPngDecodeFailed, 100200)                                                                              \
    X(kJpegDecodeFailed, 100210)                                                                             \
    X(kImageDecodeFailed, 100215)                                                                            \
    X(kUnsupportedImageKind, 100220)                                                                         \
    X(kGroupMissing, 100230)                                                                                 \
    X(kOrderKeyRequired, 100240)                                                                             \
    X(kBlankInObjectName, 100242)                                                                            \
    X(kWidthAndHeightTogether, 100243)                                                                       \
    X(kSizeNeedsImageFile, 100244)                                                                           \
    X(kMenuItemNeedsText, 100260)                                                                            \
    X(kMaskSizeMismatch, 100310)                                                                             \
    X(kArgumentOutOfRange, 101000)                                                                           \
    X(kArgumentTooSmall, 101010)                                                                             \
    X(kColourOrMinusOneOutOfRange, 101020)                                                                   \
    X(kColourOutOfRange, 101030)                                                                             \
    X(kTooManyElements, 101100)                                                                              \
    X(kArraySizeNotPositive, 101110)                                                                         \
    X(kWrongVariableType, 101140)                                                                            \
    X(kBuiltInNotAssignable, 101150)                                                                         \
    X(kArgumentTooLarge, 101210)                                                                             \
    X(kArgumentNegative, 101220)                                                                             \
    X(kLayerHasNoImage, 101230)                                                                              \
    X(kFontNumberTooLarge, 101240)                                                                           \
    X(kObjectMissing, 101250)                                                                                \
    X(kImageForGroupLayer, 101280)                                                                           \
    X(kAreaRefused1, 101281)                                                                                 \
    X(kAreaRefused2, 101282)                                                                                 \
    X(kAreaRefused3, 101283)                                                                                 \
    X(kAreaRefused4, 101284)                                                                                 \
    X(kOutputIsGroup, 101291)                                                                                \
    X(kFileForNewGroup, 101292)                                                                              \
    X(kTaskIsGroup, 101293)                                                                                  \
    X(kPointNeedsBothCoordinates, 101295)                                                                    \
    X(kOutputRequired1, 101296)                                                                              \
    X(kOutputRequired2, 101297)                                                                              \
    X(kOutputRequired3, 101298)                                                                              \
    X(kCommandOutsideItsBlock, 101300)                                                                       \
    X(kValueRefusedForWindow0, 101310)                                                                       \
    X(kWindowNeedsTitle, 101320)                                                                             \
    X(kWindowCannotHide, 101330)                                                                             \
    X(kTaskMissing, 101400)                                                                                  \
    X(kSystemTaskCannotEnd, 101420)                                                                          \
    X(kEmptyText, 101450)                                                                                    \
    X(kMovieFailed, 101510)                                                                                  \
    X(kMoviePlayerFailed, 101520)                                                                            \
    X(kNestingTooDeep, 101600)                                                                               \
    X(kMessageBufferFull, 102000)                                                                            \
    X(kTextTooLong, 102030)                                                                                  \
    X(kFontCreationFailed, 102040)                                                                           \
    X(kSaveDataUnreadable, 102100)                                                                           \
    X(kSaveDataMissing, 102110)                                                                              \
    X(kSaveDataTypeMismatch, 102120)                                                                         \
    X(kSavedScriptMissing, 102130)                                                                           \
    X(kBadSaveDataName, 102140)                                                                              \
    X(kFolderInSaveDataName, 102150)                                                                         \
    X(kSaveDataNameTooLong, 102160)                                                                          \
    X(kSaveSlotInUse, 102170)                                                                                \
    X(kFileUnreadable, 104010)                                                                               \
    X(kNoMemoryForFile, 104030)                                                                              \
    X(kFileMissing, 104060)                                                                                  \
    X(kDamagedPackEntry, 104100)                                                                             \
    X(kTooManyFolders, 104110)                                                                               \
    X(kFoldersTooDeep, 104111)                                                                               \
    X(kPackVersionMismatch, 104120)                                                                          \
    X(kTooManyPacks, 104130)                                                                                 \
    X(kTooManyPackEntries, 104140)                                                                           \
    X(kDuplicatePackEntry, 104150)                                                                           \
    X(kScriptVersionMismatch, 105000)                                                                        \
    X(kDisplayModeFailed, 105210)                                                                            \
    X(kCooperativeLevelFailed, 105220)                                                                       \
    X(kInflateFailed, 106010)                                                                                \
    X(kIndexOutOfRange, 107010)                                                                              \
    X(kUndeclaredVariable, 108010)                                                                           \
    X(kBadSaveFile, 108030)                                                                                  \
    X(kSaveFileVersion, 108040)                                                                              \
    X(kSaveKindMismatch, 108050)                                                                             \
    X(kSaveSizeWrong, 108070)                                                                                \
    X(kSaveDimensionsMismatch, 108080)                                                                       \
    X(kSaveArraySizeMismatch, 108090)                                                                        \
    X(kSaveImageSizeWrong, 108100)                                                                           \
    X(kSaveGameMismatch, 108110)                                                                             \
    X(kLoopEndOutsideLoop, 108120)                                                                           \
    X(kLabelMissing, 108180)                                                                                 \
    X(kConversionNeedsVariables, 108200)                                                                     \
    X(kNotANumber, 108210)                                                                                   \
    X(kTextVariableRequired, 108220)                                                                         \
    X(kSoundCooperativeLevelFailed, 110010)                                                                  \
    X(kSoundQueueFull, 110200)                                                                               \
    X(kSubstringStartPastEnd, 120010)                                                                        \
    X(kSubstringLengthPastEnd, 120020)                                                                       \
    X(kRemovalStartPastEnd, 120110)                                                                          \
    X(kRemovalLengthPastEnd, 120120)                                                                         \
    X(kNumberWithText, 160010)                                                                               \
    X(kBadData, 900000)                                                                                      \
    X(kUnknownControlCode, 900010)                                                                           \
    X(kUnnamedObject, 900020)                                                                                \
    X(kUnknownOperator, 900030)                                                                              \
    X(kInflateBufferShort, 900040)                                                                           \
    X(kUnassignedCommand, 900050)                                                                            \
    X(kCommandNotAvailable, 900060)                                                                          \
    X(kVariableNumberOutOfTable, 900070)                                                                     \
    X(kDamagedCompiledFile, 900080)                                                                          \
    X(kInstructionOutOfRange, 900090)                                                                        \
    X(kTitleTooLong, 901000)                                                                                 \
    X(kBadConfiguration, 901020)                                                                             \
    X(kScriptNumberOutOfRange, 901030)                                                                       \
    X(kPackOpenFailed, 901040)

// Each X(name, code) line becomes a constant in kesto::base: X(kOutOfMemory, 100010) becomes
// constexpr ErrorCode kOutOfMemory = 100010. One line in KESTO_ERROR_CODES therefore both declares
// the constant and, through ErrorCodeNames, adds its entry to the name table. The helper macro is
// undefined right after the expansion, so its name is not left defined for files that include this
// header.
#define KESTO_DECLARE_ERROR_CODE(name, code) constexpr ErrorCode name = code;
// The constants come out in list order. ErrorCodeNames builds its table in the same order, so the
// ascending order it promises holds only while the list is kept ascending. A name repeated in the
// list fails to compile as a redefinition. A repeated number is not caught here.
KESTO_ERROR_CODES(KESTO_DECLARE_ERROR_CODE)
#undef KESTO_DECLARE_ERROR_CODE

struct ErrorCodeName {
    // The numeric value, equal to the constant of the same name.
    ErrorCode code;
    // The identifier exactly as written in the list, for example "kOutOfMemory", made by the
    // preprocessor's # operator. It points to a string literal, so it stays valid for the whole
    // run.
    const char* name;
};

// Every named code in ascending order (for the check against the texts and for tools).
std::span<const ErrorCodeName> ErrorCodeNames();

} // namespace kesto::base
