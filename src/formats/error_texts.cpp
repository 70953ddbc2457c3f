// The engine's error texts, as the compiler writes them into ktbin\kte.kbn. Placeholders
// follow the arguments each code is reported with: a value given as two 32-bit halves shows
// its low half (%d) and skips the high one (%.0s).
#include "base/error_codes.hpp"
#include "formats/script_writer.hpp"
#include "platform/cp932.hpp"

namespace kesto::formats::writer {
using namespace base;
namespace {

struct Utf8Entry {
    int32_t code;
    const char* text;
};

const Utf8Entry kTexts[] = {
    { kUnsupportedFileFormat, "[%s]命令\n\n[%s]ファイルは対応していない形式です。" },
    { kNotBmp, "[%s]ファイルはBMP形式ではありません。" },
    { kBadBmpDataOffset, "[%s]ファイルのBMPデータ位置が不正です。" },
    { kCompressedBmp, "[%s]ファイルは圧縮(RLE)されたBMPのため読み込めません。" },
    { kImageTooLarge, "[%s]画像の幅または高さが8192ピクセルを超えています。" },
    { kTopDownBmp, "[%s]ファイルはトップダウン形式のBMPのため読み込めません。" },
    { kPngDecodeFailed, "PNG画像の展開に失敗しました。" },
    { kJpegDecodeFailed, "JPEG画像の展開に失敗しました。" },
    { kImageDecodeFailed, "画像の展開に失敗しました。" },
    { kUnsupportedImageKind, "[%s]ファイルは対応していない種類の画像です。" },
    { kGroupMissing, "グループ[%s]が存在しません。" },
    { kOrderKeyRequired, "[%s]命令\n\n新しいオブジェクトには表示順位の指定が必要です。" },
    { kBlankInObjectName, "オブジェクト名[%s]に空白が含まれています。" },
    { kWidthAndHeightTogether, "[%s]命令\n\n幅と高さは両方とも指定してください。" },
    { kSizeNeedsImageFile, "[%s]命令\n\n幅と高さを指定するときは画像ファイルも指定してください。" },
    { kMenuItemNeedsText, "[%s]命令\n\n新しいメニュー項目[%s]には文字列の指定が必要です。" },
    { kMaskSizeMismatch, "レイヤ[%s](%d×%d)とマスクレイヤ[%s](%d×%d)のサイズが異なります。" },
    { kArgumentOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は %d ～ %d です。" },
    { kArgumentTooSmall,
        "[%s]命令の[%s]引数の値(%d)%.0sが小さすぎます。\n\n%d 以上の値を指定してください。" },
    { kColourOrMinusOneOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は -1 ～ 16777215 です。" },
    { kColourOutOfRange,
        "[%s]命令の[%s]引数の値(%d)%.0sが範囲外です。\n\n指定できる範囲は 0 ～ 16777215 です。" },
    { kTooManyElements, "配列の要素数が %d を超えています。" },
    { kArraySizeNotPositive, "配列のサイズが0以下です。" },
    { kWrongVariableType, "命令に指定された変数の型が正しくありません。" },
    { kBuiltInNotAssignable, "このシステム変数には代入できません。" },
    { kArgumentTooLarge,
        "[%s]命令の[%s]引数の値(%d)%.0sが大きすぎます。\n\n%d 以下の値を指定してください。" },
    { kArgumentNegative, "[%s]命令の[%s]引数に負の値(%d)%.0sは指定できません。" },
    { kLayerHasNoImage, "[%s]命令\n\nレイヤ[%s]に画像が指定されていません。" },
    { kFontNumberTooLarge, "[%s]命令の[%s]引数\n\nフォント番号 %d はフォントの数(%d)を超えています。" },
    { kObjectMissing, "[%s]命令\n\nオブジェクト[%s]が存在しません。" },
    { kImageForGroupLayer, "[%s]命令\n\nグループレイヤに画像は指定できません。" },
    { kAreaRefused1, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { kAreaRefused2, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { kAreaRefused3, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { kAreaRefused4, "[%s]命令の[%s]処理では範囲を指定できません。" },
    { kOutputIsGroup, "[%s]命令\n\n出力先[%s]にグループは指定できません。" },
    { kFileForNewGroup, "[%s]命令\n\n新しいグループにファイルは指定できません。" },
    { kTaskIsGroup, "[%s]命令\n\nタスク[%s]にグループは指定できません。" },
    { kPointNeedsBothCoordinates, "[%s]命令の[%s]指定にはX座標とY座標の両方が必要です。" },
    { kOutputRequired1, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { kOutputRequired2, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { kOutputRequired3, "[%s]命令の[%s]処理には出力先レイヤの指定が必要です。" },
    { kCommandOutsideItsBlock, "[%s]命令\n\n[%s]命令は[%s]命令の中でのみ使用できます。" },
    { kValueRefusedForWindow0, "[%s]命令の[%s]引数\n\nウィンドウ0には値 %d を指定できません。" },
    { kWindowNeedsTitle, "[%s]命令\n\nウィンドウを開くにはタイトルの指定が必要です。" },
    { kWindowCannotHide, "[%s]命令の[%s]引数\n\nウィンドウ%dは非表示(%d)にできません。" },
    { kTaskMissing, "[%s]命令\n\nタスク[%s]が存在しません。" },
    { kSystemTaskCannotEnd, "[%s]命令\n\nSYSTEMタスクは終了できません。" },
    { kEmptyText, "[%s]命令の[%s]引数\n\n文字列が空です。" },
    { kMovieFailed, "ムービーを再生できませんでした。" },
    { kMoviePlayerFailed, "ムービープレイヤーの準備に失敗しました。" },
    { kNestingTooDeep, "[%s]命令\n\n[%s]命令の入れ子が %d 段を超えました。" },
    { kMessageBufferFull, "メッセージ文字列のバッファが不足しています。" },
    { kTextTooLong, "表示する文字列が1024バイトを超えています。" },
    { kFontCreationFailed, "フォントを作成できませんでした。" },
    { kSaveDataUnreadable, "[%s]命令の[%s]引数\n\nセーブデータ[%s]を読み込めませんでした。" },
    { kSaveDataMissing, "[%s]命令の[%s]引数\n\n指定されたセーブデータがありません。" },
    { kSaveDataTypeMismatch, "[%s]命令\n\nセーブデータの型が[%s]命令で宣言された変数と一致しません。" },
    { kSavedScriptMissing, "[%s]命令\n\nタスク状態に記録されたスクリプト[%s]が見つかりません。" },
    { kBadSaveDataName, "[%s]命令\n\nセーブデータの指定[%s]が正しくありません。" },
    { kFolderInSaveDataName, "[%s]命令\n\nセーブデータ名[%s]にフォルダは指定できません。" },
    { kSaveDataNameTooLong, "[%s]命令\n\nセーブデータ名[%s]が32バイトを超えています。" },
    { kSaveSlotInUse, "[%s]命令の[%s]引数\n\nセーブスロット %d はすでに使われています。" },
    { kScriptVersionMismatch,
        "スクリプト情報ファイルのバージョンが一致しません。\nスクリプトをコンパイルし直してください。" },
    { kDisplayModeFailed, "ディスプレイモードを変更できませんでした。" },
    { kCooperativeLevelFailed, "画面の協調レベルを設定できませんでした。" },
    { kIndexOutOfRange, "配列の添字が範囲外です。" },
    { kUndeclaredVariable, "宣言されていない変数が使われました。" },
    { kBadSaveFile, "セーブデータファイルの形式が正しくありません。" },
    { kSaveFileVersion, "セーブデータファイルのバージョンが一致しません。" },
    { kSaveKindMismatch, "セーブデータの種類が読み込み先と一致しません。" },
    { kSaveSizeWrong, "セーブデータの大きさが正しくありません。" },
    { kSaveDimensionsMismatch, "セーブデータの配列の次元数が読み込み先と一致しません。" },
    { kSaveArraySizeMismatch, "セーブデータの配列の大きさが読み込み先と一致しません。" },
    { kSaveImageSizeWrong, "セーブデータの画像の大きさが正しくありません。" },
    { kSaveGameMismatch, "セーブデータの内容がゲームと一致しません。" },
    { kLoopEndOutsideLoop, "ループの外でループ終了命令が使われました。" },
    { kLabelMissing, "ラベル[%s]が見つかりません。" },
    { kConversionNeedsVariables,
        "数値と文字列の変換には、数値の変数と文字列の変数を1つずつ指定してください。" },
    { kNotANumber, "数値に変換できない文字列です。" },
    { kTextVariableRequired, "文字列の操作には文字列の変数を指定してください。" },
    { kSoundCooperativeLevelFailed, "サウンドデバイスの協調レベルを設定できませんでした。" },
    { kSoundQueueFull, "サウンド命令の待ち行列がいっぱいです。" },
    { kSubstringStartPastEnd, "文字列の取り出し位置が文字列の終わりを超えています。" },
    { kSubstringLengthPastEnd, "取り出す長さが文字列の終わりを超えています。" },
    { kRemovalStartPastEnd, "文字列の削除位置が文字列の終わりを超えています。" },
    { kRemovalLengthPastEnd, "削除する長さが文字列の終わりを超えています。" },
    { kNumberWithText, "数値と文字列は一緒に演算できません。" },
    { kBadData, "[内部エラー]\n\nデータの形式が正しくありません。" },
    { kUnknownControlCode, "[内部エラー]\n\nメッセージに不明な制御コードがあります。" },
    { kUnnamedObject, "[内部エラー]\n\n名前のないオブジェクトは作成できません。" },
    { kUnknownOperator, "[内部エラー]\n\n式に不明な演算子があります。" },
    { kUnassignedCommand, "[内部エラー]\n\nコマンド番号 %d には命令が割り当てられていません。" },
    { kVariableNumberOutOfTable, "[内部エラー]\n\n変数宣言の変数番号が変数テーブルの範囲を超えています。" },
    { kTitleTooLong, "[内部エラー]\n\nタイトルが128バイトを超えています。" },
    { kBadConfiguration, "[内部エラー]\n\n画面サイズまたは表示モードの設定が正しくありません。" },
    { kScriptNumberOutOfRange, "[内部エラー]\n\nスクリプト一覧のスクリプト番号が範囲外です。" },
};

} // namespace

const std::vector<ErrorTextEntry>& EngineErrorTexts()
{
    static const std::vector<ErrorTextEntry> texts = [] {
        std::vector<ErrorTextEntry> entries;
        for (const auto& entry : kTexts) {
            entries.push_back({ entry.code, platform::Utf8ToCp932(entry.text) });
        }
        return entries;
    }();
    return texts;
}

} // namespace kesto::formats::writer
