// The engine's error texts, as the compiler writes them into ktbin\kte.kbn. Placeholders
// follow the arguments each code is reported with: a value given as two 32-bit halves shows
// its low half (%d) and skips the high one (%.0s).
#include "base/error_codes.hpp"
#include "formats/script_writer.hpp"
#include "platform/cp932.hpp"

namespace kesto::formats::writer {
namespace {

// Each entry pairs an error code with its message in UTF-8; the message becomes cp932 only when
// EngineErrorTexts first runs.
struct Utf8Entry {
    int32_t code;
    // The text is a printf-style format whose placeholders must match, in number and order, the
    // arguments the engine reports with that code.
    const char* text;
};

// Entries come out of EngineErrorTexts in this order. Several codes share the same text, such as
// the four kAreaRefused codes and the three kOutputRequired codes, and each code is listed with
// its own entry.
const Utf8Entry kTexts[] = {
    { base::kUnsupportedFileFormat, "[%s]命令\n\n[%s]ファイルは対応していない形式です。" },
    { base::kNotBmp, "[%s]ファイルはBMP形式ではありません。" },
    { base::kBadBmpDataOffset, "[%s]ファイルのBMPデータ位置が不正です。" },
    { base::kCompressedBmp, "[%s]ファイルは圧縮(RLE)されたBMPのため読み込めません。" },
    { base::kImageTooLarge, "[%s]画像の幅または高さが8192ピクセルを超えています。" },
    { base::kTopDownBmp, "[%s]ファイルはトップダウン形式のBMPのため読み込めません。" },
    { base::kPngDecodeFailed, "PNG画像の展開に失敗しました。" },
    { base::kJpegDecodeFailed, "JPEG画像の展開に失敗しました。" },
    { base::kImageDecodeFailed, "画像の展開に失敗しました。" },
    { base::kUnsupportedImageKind, "[%s]ファイルは対応していない種類の画像です。" },
    { base::kGroupMissing, "グループ[%s]が存在しません。" },
    { base::kOrderKeyRequired, "[%s]命令\n\n新しいオブジェクトには表示順位の指定が必要です。" },
    { base::kBlankInObjectName, "オブジェクト名[%s]に空白が含まれています。" },
    { base::kWidthAndHeightTogether, "[%s]命令\n\n幅と高さは両方とも指定してください。" },
    { base::kSizeNeedsImageFile, "[%s]命令\n\n幅と高さを指定するときは画像ファイルも指定してください。" },
    { base::kMenuItemNeedsText, "[%s]命令\n\n新しいメニュー項目[%s]には文字列の指定が必要です。" },
    { base::kMaskSizeMismatch, "レイヤ[%s](%d×%d)とマスクレイヤ[%s](%d×%d)のサイズが異なります。" },
    { base::kArgumentOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は %d ～ %d です。" },
    { base::kArgumentTooSmall,
        "[%s]命令の[%s]引数の値(%d)%.0sが小さすぎます。\n\n%d 以上の値を指定してください。" },
    { base::kColourOrMinusOneOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は -1 ～ 16777215 です。" },
    { base::kColourOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は 0 ～ 16777215 です。" },
    { base::kTooManyElements, "配列の要素数が %d を超えています。" },
    { base::kArraySizeNotPositive, "配列のサイズが0以下です。" },
    { base::kWrongVariableType, "命令に指定された変数の型が正しくありません。" },
    { base::kBuiltInNotAssignable, "このシステム変数には代入できません。" },
    { base::kArgumentTooLarge,
        "[%s]命令の[%s]引数の値(%d)%.0sが大きすぎます。\n\n%d 以下の値を指定してください。" },
    { base::kArgumentNegative, "[%s]命令の[%s]引数に負の値(%d)%.0sは指定できません。" },
    { base::kLayerHasNoImage, "[%s]命令\n\nレイヤ[%s]に画像が指定されていません。" },
    { base::kFontNumberTooLarge, "[%s]命令の[%s]引数\n\nフォント番号 %d はフォントの数(%d)を超えています。" },
    { base::kObjectMissing, "[%s]命令\n\nオブジェクト[%s]が存在しません。" },
    { base::kImageForGroupLayer, "[%s]命令\n\nグループレイヤに画像は指定できません。" },
    { base::kAreaRefused1, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { base::kAreaRefused2, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { base::kAreaRefused3, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { base::kAreaRefused4, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { base::kOutputIsGroup, "[%s]命令\n\n出力先[%s]にグループは指定できません。" },
    { base::kFileForNewGroup, "[%s]命令\n\n新しいグループにファイルは指定できません。" },
    { base::kTaskIsGroup, "[%s]命令\n\nタスク[%s]にグループは指定できません。" },
    { base::kPointNeedsBothCoordinates, "[%s]命令の[%s]指定にはX座標とY座標の両方が必要です。" },
    { base::kOutputRequired1, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { base::kOutputRequired2, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { base::kOutputRequired3, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { base::kCommandOutsideItsBlock, "[%s]命令\n\n[%s]命令は[%s]命令の中でのみ使用できます。" },
    { base::kValueRefusedForWindow0, "[%s]命令の[%s]引数\n\nウィンドウ0には値 %d を指定できません。" },
    { base::kWindowNeedsTitle, "[%s]命令\n\nウィンドウを開くにはタイトルの指定が必要です。" },
    { base::kWindowCannotHide, "[%s]命令の[%s]引数\n\nウィンドウ%dは非表示(%d)にできません。" },
    { base::kTaskMissing, "[%s]命令\n\nタスク[%s]が存在しません。" },
    { base::kSystemTaskCannotEnd, "[%s]命令\n\nSYSTEMタスクは終了できません。" },
    { base::kEmptyText, "[%s]命令の[%s]引数\n\n文字列が空です。" },
    { base::kMovieFailed, "ムービーを再生できませんでした。" },
    { base::kMoviePlayerFailed, "ムービープレイヤーの準備に失敗しました。" },
    { base::kNestingTooDeep, "[%s]命令\n\n[%s]命令の入れ子が %d 段を超えました。" },
    { base::kMessageBufferFull, "メッセージ文字列のバッファが不足しています。" },
    { base::kTextTooLong, "表示する文字列が1024バイトを超えています。" },
    { base::kFontCreationFailed, "フォントを作成できませんでした。" },
    { base::kSaveDataUnreadable, "[%s]命令の[%s]引数\n\nセーブデータ[%s]を読み込めませんでした。" },
    { base::kSaveDataMissing, "[%s]命令の[%s]引数\n\n指定されたセーブデータがありません。" },
    { base::kSaveDataTypeMismatch, "[%s]命令\n\nセーブデータの型が[%s]命令で宣言された変数と一致しません。" },
    { base::kSavedScriptMissing, "[%s]命令\n\nタスク状態に記録されたスクリプト[%s]が見つかりません。" },
    { base::kBadSaveDataName, "[%s]命令\n\nセーブデータの指定[%s]が正しくありません。" },
    { base::kFolderInSaveDataName, "[%s]命令\n\nセーブデータ名[%s]にフォルダは指定できません。" },
    { base::kSaveDataNameTooLong, "[%s]命令\n\nセーブデータ名[%s]が32バイトを超えています。" },
    { base::kSaveSlotInUse, "[%s]命令の[%s]引数\n\nセーブスロット %d はすでに使われています。" },
    { base::kScriptVersionMismatch,
        "スクリプト情報ファイルのバージョンが一致しません。\nスクリプトをコンパイルし直してください。" },
    { base::kDisplayModeFailed, "ディスプレイモードを変更できませんでした。" },
    { base::kCooperativeLevelFailed, "画面の協調レベルを設定できませんでした。" },
    { base::kIndexOutOfRange, "配列の添字が範囲外です。" },
    { base::kUndeclaredVariable, "宣言されていない変数が使われました。" },
    { base::kBadSaveFile, "セーブデータファイルの形式が正しくありません。" },
    { base::kSaveFileVersion, "セーブデータファイルのバージョンが一致しません。" },
    { base::kSaveKindMismatch, "セーブデータの種類が読み込み先と一致しません。" },
    { base::kSaveSizeWrong, "セーブデータの大きさが正しくありません。" },
    { base::kSaveDimensionsMismatch, "セーブデータの配列の次元数が読み込み先と一致しません。" },
    { base::kSaveArraySizeMismatch, "セーブデータの配列の大きさが読み込み先と一致しません。" },
    { base::kSaveImageSizeWrong, "セーブデータの画像の大きさが正しくありません。" },
    { base::kSaveGameMismatch, "セーブデータの内容がゲームと一致しません。" },
    { base::kLoopEndOutsideLoop, "ループの外でループ終了命令が使われました。" },
    { base::kLabelMissing, "ラベル[%s]が見つかりません。" },
    { base::kConversionNeedsVariables,
        "数値と文字列の変換には、数値の変数と文字列の変数を1つずつ指定してください。" },
    { base::kNotANumber, "数値に変換できない文字列です。" },
    { base::kTextVariableRequired, "文字列の操作には文字列の変数を指定してください。" },
    { base::kSoundCooperativeLevelFailed, "サウンドデバイスの協調レベルを設定できませんでした。" },
    { base::kSoundQueueFull, "サウンド命令の待ち行列がいっぱいです。" },
    { base::kSubstringStartPastEnd, "文字列の取り出し位置が文字列の終わりを超えています。" },
    { base::kSubstringLengthPastEnd, "取り出す長さが文字列の終わりを超えています。" },
    { base::kRemovalStartPastEnd, "文字列の削除位置が文字列の終わりを超えています。" },
    { base::kRemovalLengthPastEnd, "削除する長さが文字列の終わりを超えています。" },
    { base::kNumberWithText, "数値と文字列は一緒に演算できません。" },
    { base::kBadData, "[内部エラー]\n\nデータの形式が正しくありません。" },
    { base::kUnknownControlCode, "[内部エラー]\n\nメッセージに不明な制御コードがあります。" },
    { base::kUnnamedObject, "[内部エラー]\n\n名前のないオブジェクトは作成できません。" },
    { base::kUnknownOperator, "[内部エラー]\n\n式に不明な演算子があります。" },
    { base::kUnassignedCommand, "[内部エラー]\n\nコマンド番号 %d には命令が割り当てられていません。" },
    { base::kVariableNumberOutOfTable,
        "[内部エラー]\n\n変数宣言の変数番号が変数テーブルの範囲を超えています。" },
    { base::kScriptNumberOutOfRange, "[内部エラー]\n\nスクリプト一覧のスクリプト番号が範囲外です。" },
};

} // namespace

const std::vector<ErrorTextEntry>& EngineErrorTexts()
{
    // The vector is built once, on the first call, by a function-local static whose initialisation
    // C++ makes safe across threads; every later call returns a reference to the same vector.
    static const std::vector<ErrorTextEntry> texts = [] {
        std::vector<ErrorTextEntry> entries;
        for (const auto& entry : kTexts) {
            // Each text is converted as it is copied, so the table in source stays readable UTF-8
            // while callers receive cp932 bytes.
            entries.push_back({ entry.code, platform::Utf8ToCp932(entry.text) });
        }
        return entries;
    }();
    return texts;
}

} // namespace kesto::formats::writer
