/*
 * Defines the licence notice: a fixed heading followed by each library's generated licence text.
 */
#include "base/licence_notice.hpp"

namespace kesto::base {

const char kLicenceNoticeText[] = "■ライセンスについて\n"
                                  "本ソフトウェアは次のライブラリを使用しています。"
                                  "各ライブラリのライセンス全文を以下に記します。\n"
#include "licence_texts.inc"
    ;

} // namespace kesto::base
