// Text files in the encodings people save them in come back as written.
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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
      // Seven bits, the sets switched by escapes.
      {"ISO-2022-JP", kJapanese, encoded(kJapanese, "ISO-2022-JP")},
      {"ISO-2022-KR", "이름,가격\n한국어 텍스트,100\n", encoded("이름,가격\n한국어 텍스트,100\n", "ISO-2022-KR")},
      // Quotes and dashes lead the detector astray; the letters alone do not.
      {"Windows-1251, few letters", "Имя\nСъешь же ещё этих мягких булок\n€ 5 “quoted” – dash…\n",
       encoded("Имя\nСъешь же ещё этих мягких булок\n€ 5 “quoted” – dash…\n", "WINDOWS-1251")},
      // Too short for the detector to be sure of: the western code page.
      {"Windows-1252, short", "señor, año, niño\n", encoded("señor, año, niño\n", "WINDOWS-1252")},
      {"Windows-1252, one euro", "€", "\x80"},
      // The five bytes Windows-1252 leaves undefined keep their numbers.
      {"Windows-1252, undefined bytes", "Größe \u0081 Maß \u008d Übel \u008f ärger \u0090 Öl \u009d",
       encoded("Größe ", "WINDOWS-1252") + "\x81" + encoded(" Maß ", "WINDOWS-1252") + "\x8D" +
           encoded(" Übel ", "WINDOWS-1252") + "\x8F" + encoded(" ärger ", "WINDOWS-1252") + "\x90" +
           encoded(" Öl ", "WINDOWS-1252") + "\x9D"},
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

// Texts of the languages the single-byte code pages serve, each short (one
// line, where the detector guesses) and long (a page), in every set that
// writes it.
TEST(DecodeTextBytes, ReadsEveryCodePageAtEveryLength) {
  struct Language {
    std::string text;
    std::vector<const char*> sets;
  };
  const std::vector<Language> languages = {
      {"Καλημέρα σας, πώς είστε σήμερα; Η Ελλάδα είναι μια όμορφη χώρα.", {"WINDOWS-1253", "ISO-8859-7"}},
      {"İstanbul'da bugün hava çok güzel. Şehrin tarihi yapıları ve boğazın manzarası.",
       {"WINDOWS-1254", "ISO-8859-9"}},
      {"Zażółć gęślą jaźń. Łódź jest dużym miastem, słynie z przemysłu włókienniczego.",
       {"WINDOWS-1250", "ISO-8859-2"}},
      {"Árvíztűrő tükörfúrógép. Magyarország fővárosa Budapest.", {"WINDOWS-1250", "ISO-8859-2"}},
      {"Lietuvos Respublika yra valstybė Baltijos jūros rytinėje pakrantėje. Ąžuolas ir šešėlis.",
       {"WINDOWS-1257", "ISO-8859-13"}},
      {"Rødgrød med fløde. Æbleskiver og smørrebrød på én gang, så får vi det godt.",
       {"WINDOWS-1252", "MACINTOSH"}},
      {"Le cœur de l'été, à côté du château: une œuvre naïve coûte 5 €.", {"ISO-8859-15", "MACINTOSH"}},
      {"Съешь же ещё этих мягких французских булок, да выпей чаю.", {"ISO-8859-5", "MAC-CYRILLIC"}},
      {"æøå", {"WINDOWS-1252"}},
      {"id,city\n1,Łódź\n2,Kraków\n3,Gdańsk\n", {"WINDOWS-1250"}},
      {"Γειά σου", {"WINDOWS-1253"}},
      {"Çağrı", {"WINDOWS-1254"}},
  };
  for (const auto& language : languages) {
    for (const char* set : language.sets) {
      for (const int lines : {1, 40}) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += language.text + "\n";
        EXPECT_EQ(decode_text_bytes(encoded(text, set)), text) << set << " x" << lines << ": " << language.text;
      }
    }
  }
}

TEST(DecodeText, TellsUnicodeFromItsBytes) {
  const std::string german = "Größe,Maß\nÄrger über Grüße aus München,\"schön\"\n";
  const std::string csv = "name,city\nAnna,Köln\nBen,Zürich\n";
  std::string long_cjk_line;
  for (int i = 0; i < 30; ++i) long_cjk_line += "東京都の天気は晴れです北京市今天天气很好";
  long_cjk_line += "\n";
  std::string semicolons = "id;name;qty\n", nul_ended;
  for (int i = 0; i < 40; ++i) semicolons += std::to_string(i) + ";item " + std::to_string(i) + ";" + std::to_string(i * 3) + "\n";
  for (char c : semicolons) nul_ended += c == '\n' ? std::string("\0\n", 2) : std::string(1, c);
  struct Case {
    const char* what;
    std::string bytes, text, encoding;
    size_t unreadable = 0;
  };
  const std::vector<Case> cases = {
      // One Latin-1 byte, or a cut last character, in UTF-8: the rest stays UTF-8.
      {"UTF-8, one bad byte", german + "caf\xE9\n", german + "caf\uFFFD\n", "UTF-8", 1},
      {"UTF-8, cut at the end", german + "\xE2\x82", german + "\uFFFD", "UTF-8", 1},
      {"UTF-8 with a mark, one bad byte", "\xEF\xBB\xBF" + german + "\xFF", german + "\uFFFD", "UTF-8", 1},
      // A NUL in a small UTF-8 CSV is a NUL, not UTF-16.
      {"UTF-8 CSV with a NUL", csv + std::string("x\0y\n", 4), csv + std::string("x\0y\n", 4), "UTF-8"},
      {"UTF-8 CSV with two NULs", std::string("a\0,b\0\n", 7) + csv, std::string("a\0,b\0\n", 7) + csv, "UTF-8"},
      // Zeros that are no UTF-16 pattern: a block of them at the end, a NUL
      // at each line end.
      {"CSV with a block of zeros", semicolons + std::string(4096, '\0'), semicolons + std::string(4096, '\0'),
       "UTF-8"},
      {"CSV with a NUL at each line end", nul_ended, nul_ended, "UTF-8"},
      {"UTF-16 LE, long CJK lines", encoded(long_cjk_line + long_cjk_line, "UTF-16LE"), long_cjk_line + long_cjk_line,
       "UTF-16LE"},
      {"UTF-16 BE, long CJK lines", encoded(long_cjk_line + long_cjk_line, "UTF-16BE"), long_cjk_line + long_cjk_line,
       "UTF-16BE"},
      {"UTF-32 LE", encoded(kEverything, "UTF-32LE"), kEverything, "UTF-32LE"},
      {"UTF-32 BE", encoded(kEverything, "UTF-32BE"), kEverything, "UTF-32BE"},
      {"UTF-32 LE with a mark", "\xFF\xFE" + std::string(2, '\0') + encoded(kEverything, "UTF-32LE"), kEverything,
       "UTF-32LE"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.what;
    EXPECT_EQ(d.encoding, c.encoding) << c.what;
    EXPECT_EQ(d.unreadable, c.unreadable) << c.what;
  }
}

// Western texts with one sign that a rarer code page reads as a letter, and
// Windows-1252 bytes that happen to form a UTF-8 sequence: Windows-1252, at
// every length.
TEST(DecodeText, ReadsWesternSignsAsSigns) {
  const std::vector<std::string> texts = {
      "Widget™ Pro",  "Microsoft® Word", "12µF",          "25 m²", "Nº", "nº 45, 1º andar", "10 ÷ 2",
      "„Das macht Spaß“", "ƒ(x) = 2x",  "x¹ and ACME™", "yes—no and well–known", "GRÖßE", "a÷b and a×b",
  };
  const std::string line = "Please send the invoice before the end of the month.";
  for (const auto& sign : texts) {
    for (const std::string& text :
         {sign, line + " " + sign + "\n", "name;note\nitem 1;" + sign + "\nitem 2;none\n", sign + ";qty\n1;2\n"}) {
      const DecodedText d = decode_text(encoded(text, "WINDOWS-1252"));
      EXPECT_EQ(d.text, text);
      EXPECT_EQ(d.encoding, "WINDOWS-1252") << text;
    }
  }
}

// Languages whose code pages the sets above miss or mistake, a line and a
// paragraph each. Below the CJK line, code pages that Windows-1252 or
// another set also reads as letters, where only how the letters sit tells:
// Baltic š ž that Windows-1252 makes the Icelandic ð þ (which begin no word,
// or only begin one), Turkish ı ş as ý þ, Romanian ă ţ as ã þ, DOS and Mac
// texts whose accents Windows-1252 gives as signs inside words, DOS Spanish
// that Shift-JIS reads as wide punctuation between Latin letters; and last,
// lines whose common words name a language that does not write the letters
// another code page gives (German "BŠcker", Polish "Dziêkujê", Czech "Mìsto",
// Hungarian "idõ", Slovak "Vèera", Portuguese "nÆo"); single words whose
// other readings break a script's own rules: a soft hyphen outside a word
// (DOS Russian in Windows-1252), the Cyrillic short i after a consonant
// (Greek in Windows-1251), a Hebrew letter that has a final form ending a
// word without it (Bulgarian in Windows-1255), ã before a consonant
// (Romanian in Windows-1252).
TEST(DecodeText, ReadsEachLanguageInItsCodePage) {
  struct Case {
    std::string text;
    const char* set;
  };
  const std::vector<Case> cases = {
      {"Ngôi đình làng đã có từ lâu đời. Hà Nội là một thành phố rất đẹp.", "WINDOWS-1258"},
      {"אַ גוטן טאָג, ווי גייט עס אײַך? מײַן מאַמע האָט געבאַקן ברויט.", "WINDOWS-1255"},
      {"L'été est là, dit Jürgen: très chaud à Zürich.", "CP850"},
      {"L'été est là, dit Jürgen: très chaud à Zürich.", "CP437"},
      {"Зустріч почнеться о дев'ятій ранку. Їжак ховається під ґанком.", "KOI8-U"},
      {"สวัสดีครับ วันนี้คุณสบายดีไหม ขอบคุณมากสำหรับคำตอบที่รวดเร็ว", "CP874"},
      {"早速のご返信ありがとうございます。会議は午前十時に始まります。", "CP932"},
      {"Vaikai žaidžia kieme, o šuo miega po medžiu.", "WINDOWS-1257"},
      {"Mano sesuo gyvena mažame kaime.", "WINDOWS-1257"},
      {"Yarın akşam kışlık ayakkabı alacağız.", "WINDOWS-1254"},
      {"Pâinea proaspătă se vinde la colţ.", "WINDOWS-1250"},
      {"Đak je zaboravio knjigu kod kuće.", "WINDOWS-1250"},
      {"Vielen Dank für Ihre Rückmeldung.", "CP437"},
      {"Ma grand-mère habite près de la rivière.", "CP850"},
      {"El médico llegó después de las once. Compramos jamón y queso en el mercado.", "CP850"},
      {"Cette rue est très étroite et animée.", "MACINTOSH"},
      {"Der Bäcker öffnet um sieben und die Tür ist auf.", "MACINTOSH"},
      {"Dziękuję, to jest bardzo ładne i nie za drogie.", "WINDOWS-1250"},
      {"Město je v létě plné turistů a je to hezké.", "WINDOWS-1250"},
      {"Ősszel hullanak a levelek, és az idő hűvös.", "WINDOWS-1250"},
      {"Včera sme boli v kine a potom na večeri.", "WINDOWS-1250"},
      {"Ele não gosta de acordar cedo, mas a mãe sim.", "CP850"},
      {"Où est la gare, s'il vous plaît ?", "MACINTOSH"},
      {"très", "CP850"},
      {"на", "IBM866"},
      {"Αύριο", "WINDOWS-1253"},
      {"Ευχαριστώ", "WINDOWS-1253"},
      {"отговор", "WINDOWS-1251"},
      {"grădină", "WINDOWS-1250"},
  };
  for (const auto& c : cases)
    for (const std::string& text : {c.text + "\n", c.text + "\n" + c.text + "\n" + c.text + "\n"})
      EXPECT_EQ(decode_text_bytes(encoded(text, c.set)), text) << c.set;
}

// A byte the code page leaves undefined is one U+FFFD in the reading that
// fits the rest; the common extensions of the multi-byte sets read whole.
TEST(DecodeText, OneUndefinedByteKeepsTheScript) {
  struct Case {
    std::string before, after;
    const char* set;
    std::string odd;  // the undefined byte
  };
  const std::vector<Case> cases = {
      {"Αύριο θα πάμε στη θάλασσα με τα παιδιά.", " Ευχαριστώ πολύ για τη γρήγορη απάντηση.", "WINDOWS-1253",
       "\xAA"},
      {"Завтра мы поедем на дачу к бабушке.", " Спасибо за быстрый ответ на моё письмо.", "WINDOWS-1251", "\x98"},
      {"מחר נסע לים עם הילדים.", " תודה רבה על התשובה המהירה.", "WINDOWS-1255", "\xFF"},
      {"Příliš žluťoučký kůň úpěl ďábelské ódy.", " Děkuji vám za rychlou odpověď.", "WINDOWS-1250", "\x81"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(encoded(c.before, c.set) + c.odd + encoded(c.after, c.set));
    EXPECT_EQ(d.text, c.before + "\uFFFD" + c.after) << c.set;
    EXPECT_EQ(d.encoding, c.set);
    EXPECT_EQ(d.unreadable, 1u) << c.set;
  }
  struct Extended {
    std::string text;
    const char* set;
  };
  const std::vector<Extended> extended = {
      {"今天天氣很好，我們去公園散步嘅。明天我們要和孩子們去海邊。", "BIG5-HKSCS"},
      {"今日はとても良い天気ですね①。明日は子供たちと海に行きます。", "EUC-JP-MS"},
      {"오늘은 날씨가 정말 좋네요. 똠양꿍을 먹었어요. 내일 아이들과 바다에 갈 거예요.", "CP949"},
  };
  for (const auto& c : extended) EXPECT_EQ(decode_text_bytes(encoded(c.text, c.set)), c.text) << c.set;
}

// LC_ALL set for the scope of a test, as it was afterwards.
class LocaleForTest {
 public:
  explicit LocaleForTest(const char* value) {
    if (const char* v = std::getenv("LC_ALL")) old_ = v;
    ::setenv("LC_ALL", value, 1);
  }
  ~LocaleForTest() {
    if (old_) ::setenv("LC_ALL", old_->c_str(), 1);
    else ::unsetenv("LC_ALL");
  }
  LocaleForTest(const LocaleForTest&) = delete;
  LocaleForTest& operator=(const LocaleForTest&) = delete;

 private:
  std::optional<std::string> old_;
};

// The code page of the person's locale is as likely as Windows-1252: a
// word both read without fault is theirs.
TEST(DecodeText, TheLocalesCodePageWinsATie) {
  struct Locale {
    const char* lang;
    std::string bytes, text;
  };
  const std::vector<Locale> locales = {
      {"ru_RU.UTF-8", encoded("на", "WINDOWS-1251"), "на"},
      {"en_US.UTF-8", encoded("íà", "WINDOWS-1252"), "íà"},
      {"pl_PL.UTF-8", encoded("środę", "WINDOWS-1250"), "środę"},
  };
  for (const auto& l : locales) {
    const LocaleForTest locale(l.lang);
    EXPECT_EQ(decode_text_bytes(l.bytes), l.text) << l.lang;
  }
}

// The encoding is found over the whole file: Cyrillic that starts after
// five megabytes of ASCII is still Windows-1251.
TEST(DecodeText, LooksAtTheWholeFile) {
  std::string text;
  const std::string ascii = "id,name,amount\n";
  while (text.size() < (size_t(5) << 20)) text += ascii;
  const std::string cyrillic = "Съешь же ещё этих мягких французских булок\nПривет мир\n";
  text += cyrillic;
  const DecodedText d = decode_text(encoded(text, "WINDOWS-1251"));
  EXPECT_EQ(d.encoding, "WINDOWS-1251");
  EXPECT_TRUE(d.text.ends_with(cyrillic));
}

// A web page or XML file names its encoding itself, and that name holds.
TEST(DecodeText, MarkupDeclaresItsEncoding) {
  const std::string body = "<p>Привет, как дела? Всё хорошо.</p>";
  struct Case {
    const char* what;
    std::string head, set, encoding;
  };
  const std::vector<Case> cases = {
      {"meta charset", "<html><head><meta charset=windows-1251></head><body>", "WINDOWS-1251", "WINDOWS-1251"},
      {"meta http-equiv",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head><body>", "KOI8-R",
       "KOI8-R"},
      {"XML declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><body>", "ISO-8859-5", "ISO-8859-5"},
      {"declared UTF-8", "<html><head><meta charset=\"utf-8\"></head><body>", "UTF-8", "UTF-8"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(encoded(c.head + body, c.set.c_str()), TextKind::Markup);
    EXPECT_EQ(d.text, c.head + body) << c.what;
    EXPECT_EQ(d.encoding, c.encoding) << c.what;
  }
  // Plain text does not read declarations: "charset" is only a word in it.
  EXPECT_EQ(decode_text("<meta charset=koi8-r> Größe").encoding, "UTF-8");
}

// What browsers do not take for the page's charset: a declaration after a
// byte-order mark, inside a comment, in an attribute that is not charset,
// or under a label they do not know.
TEST(DecodeText, MarkupDeclaresItAsBrowsersRead) {
  const std::string russian = "<p>Привет, как дела? Всё хорошо.</p>";
  const std::string french = "<p>Le café est fermé à cause de la grève. Où est la gare ?</p>";
  struct Case {
    const char* what;
    std::string bytes, text, encoding;
  };
  const std::string bom = "<meta charset=\"windows-1251\">" + russian;
  const std::string comment = "<!-- <meta charset=\"windows-1251\"> --><meta name=x>" + french;
  const std::string attribute = "<meta name=\"x\" data-charset=\"koi8-r\"><div title='<meta charset=koi8-r>'>" + french;
  const std::string utf7 = "<meta charset=\"utf-7\">" + french;
  const std::string ucs4 = "<meta charset=\"UCS-4\">" + russian;
  const std::string ucs2 = "<meta charset=\"ucs-2\">" + russian;
  const std::string later = "<meta charset=\"x-unknown\"><meta charset=\"iso-8859-5\">" + russian;
  const std::vector<Case> cases = {
      {"UTF-8 mark before a Windows-1251 meta", "\xEF\xBB\xBF" + bom, bom, "UTF-8"},
      {"meta in a comment", encoded(comment, "WINDOWS-1252"), comment, "WINDOWS-1252"},
      {"another attribute", encoded(attribute, "WINDOWS-1252"), attribute, "WINDOWS-1252"},
      {"utf-7", utf7, utf7, "UTF-8"},
      {"UCS-4", ucs4, ucs4, "UTF-8"},
      {"ucs-2 in a page read as ASCII", ucs2, ucs2, "UTF-8"},
      {"an unknown label, then a known one", encoded(later, "ISO-8859-5"), later, "ISO-8859-5"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(c.bytes, TextKind::Markup);
    EXPECT_EQ(d.text, c.text) << c.what;
    EXPECT_EQ(d.encoding, c.encoding) << c.what;
  }
}

}  // namespace
}  // namespace velk
