// Text files in the encodings people save them in come back as written.
#include "core/text_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velk {
namespace {

using test::encoded;

const std::string kLatin = "Name,Notiz\nCrème brûlée,\"Größe, naïve café\"\nSeñor Müller,½ Straße\n";
const std::string kMarks = "Preis,\"€ 5 – “quoted” …\"\n";
const std::string kCyrillic = "Имя,Цена\nСъешь же ещё этих мягких французских булок,100\nПривет мир,\"да, нет\"\n";
const std::string kJapanese = "品名,価格\n日本語のテキスト,100\n東京都の天気は晴れです,\"はい、いいえ\"\n";
const std::string kChinese = "名称,价格\n中文文本,100\n北京市今天天气很好,\"是，不是\"\n";
const std::string kEverything = kLatin + kMarks + kCyrillic + kJapanese + kChinese;

TEST(DecodeTextBytes, ReadsTheKnownTextInEveryEncoding) {
  struct Case {
    const char* what;
    std::string text;  // as UTF-8
    std::string bytes;
  };
  const std::string le = encoded(kEverything, "UTF-16LE"), be = encoded(kEverything, "UTF-16BE");
  const std::vector<Case> cases = {
      {"UTF-8", kEverything, kEverything},
      {"UTF-8 with a mark", kEverything, "\xEF\xBB\xBF" + kEverything},
      {"UTF-16 LE with a mark", kEverything, "\xFF\xFE" + le},
      {"UTF-16 BE with a mark", kEverything, "\xFE\xFF" + be},
      {"UTF-16 LE", kEverything, le},
      {"UTF-16 BE", kEverything, be},
      // Scripts whose characters are never ASCII but for the separators and line ends.
      {"UTF-16 LE, CJK", kJapanese + kChinese, encoded(kJapanese + kChinese, "UTF-16LE")},
      {"UTF-16 BE, Cyrillic", kCyrillic, encoded(kCyrillic, "UTF-16BE")},
      {"Windows-1252", kLatin + kMarks, encoded(kLatin + kMarks, "WINDOWS-1252")},
      {"Windows-1251", kCyrillic + kMarks, encoded(kCyrillic + kMarks, "WINDOWS-1251")},
      {"Shift-JIS", kJapanese + kCyrillic, encoded(kJapanese + kCyrillic, "CP932")},
      {"GB18030", kChinese + kEverything, encoded(kChinese + kEverything, "GB18030")},
      {"EUC-JP", kJapanese, encoded(kJapanese, "EUC-JP")},
      {"EUC-KR", "이름,가격\n한국어 텍스트,100\n서울의 날씨는 맑습니다,\"예, 아니요\"\n",
       encoded("이름,가격\n한국어 텍스트,100\n서울의 날씨는 맑습니다,\"예, 아니요\"\n", "EUC-KR")},
      {"Big5", "名稱,價格\n中文文本,100\n臺北市今天天氣很好,\"是，不是\"\n",
       encoded("名稱,價格\n中文文本,100\n臺北市今天天氣很好,\"是，不是\"\n", "BIG5")},
      {"KOI8-R", kCyrillic, encoded(kCyrillic, "KOI8-R")},
      // Quotes and dashes lead the detector astray; the letters alone do not.
      {"Windows-1251, few letters", "Имя\nСъешь же ещё этих мягких булок\n€ 5 “quoted” – dash…\n",
       encoded("Имя\nСъешь же ещё этих мягких булок\n€ 5 “quoted” – dash…\n", "WINDOWS-1251")},
      // Too short for the detector to be sure of: the western code page.
      {"Windows-1252, short", "señor, año, niño\n", encoded("señor, año, niño\n", "WINDOWS-1252")},
      {"Windows-1252, one euro", "€", "\x80"},
      // The five bytes Windows-1252 leaves undefined keep their numbers.
      {"Windows-1252, undefined bytes", "caf\u00e9 \u0081\u008d\u008f\u0090\u009d", "caf\xE9 \x81\x8D\x8F\x90\x9D"},
      // A UTF-8 mark on bytes that are not UTF-8: the mark goes, the rest reads as unmarked.
      {"marked, not UTF-8", "x,\u00e9\n", "\xEF\xBB\xBFx,\xE9\n"},
      {"empty", "", ""},
      {"a mark alone", "", "\xEF\xBB\xBF"},
      {"a UTF-16 mark alone", "", "\xFF\xFE"},
      // A cut-off last unit and an unpaired surrogate.
      {"UTF-16 LE, odd byte", "a\ufffd", std::string("\xFF\xFE" "a\0\x41", 5)},
      {"UTF-16 BE, lone surrogate", "\ufffdb", std::string("\xFE\xFF\xD8\x01\0b", 6)},
      // NUL bytes in no UTF-16 pattern: UTF-8 as it stands.
      {"UTF-8 with NULs", std::string("a\0\0b\0\0\xC3\xA9", 8), std::string("a\0\0b\0\0\xC3\xA9", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text_bytes(c.bytes), c.text) << c.what << ": " << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace velk
