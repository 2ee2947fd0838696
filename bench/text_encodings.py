#!/usr/bin/env python3
"""How well the text decoder reads files in the code pages people save in.

Writes a corpus of texts in many languages and code pages (one word, one
line, a paragraph, a page), decodes every file with the decoder of each
revision given (built from that revision's sources by bench/text_decode.cpp)
and prints, per group, how many files read as written:

  western     English and western texts in Windows-1252 with one sign (TM,
              (R), micro, ordinal, division...) in each placement, and
              western texts with their accents: the common case, weighed most
  codepage    each language in each code page it is saved in, with real text
  undefined   a paragraph of each code page with one byte the code page
              leaves undefined: right when every other character reads as
              written (the byte itself may become U+FFFD); for the multi-byte
              sets, one character of their common extension (HKSCS, CP949,
              NEC signs), which must read whole
  damaged     mixed and damaged files: UTF-8 with a stray byte or a cut last
              character, NUL-padded and NUL-ended CSVs, UTF-16/32 without a
              mark, Windows-1252 bytes that happen to form UTF-8
  web         web pages with a byte-order mark, a declared charset, a
              commented-out or misnamed one, labels browsers refuse
  western-held, codepage-held
              the western and code page groups again, from a second set of
              sentences and signs (HELD_OUT, HELD_SIGNS), written before the
              rules they measure and not changed to suit them: how the rules
              fare on texts they were not fitted to

  bench/text_encodings.py [--rev REV]... [--tree DIR] [--show N] [--keep DIR]

--rev REV builds the decoder of git revision REV; --tree DIR the one of a
checkout as it stands (default: this checkout, when no --rev is given).
--show N prints up to N wrong readings per group of the last decoder.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCES = ["src/text/text_file.cpp", "src/core/text_rules.cpp", "src/core/app_error.cpp"]
OPTIONAL = ["src/text/text_sense.cpp", "src/text/page_charset.cpp"]

# Sentences people write, a few per language.
TEXTS = {
    "en": ["The meeting is moved to Thursday at ten.", "Please send the invoice before the end of the month.",
           "Our office will be closed for the holidays.", "The new model is lighter and uses less power.",
           "Thank you for your order, it ships tomorrow.", "All prices include tax and delivery.",
           "The report shows a small rise in sales this quarter.", "Call us if you have any questions."],
    "fr": ["Le café est fermé à cause de la grève.", "Nous irons à la plage l'été prochain.",
           "Où est la gare, s'il vous plaît ?", "Ça coûte très cher, même en hiver.",
           "Les élèves préparent leurs épreuves de français.", "Noël approche et la forêt est déjà blanche.",
           "Il a reçu une lettre de sa sœur aînée.", "Le théâtre présente une pièce de Molière."],
    "de": ["Die Straße ist wegen Bauarbeiten gesperrt.", "Wir fahren im Frühling nach München.",
           "Können Sie mir bitte die Größe sagen?", "Das Büro öffnet um acht Uhr früh.",
           "Die Tür schließt sich automatisch.", "Vielen Dank für Ihre schnelle Rückmeldung.",
           "Der Bäcker verkauft frische Brötchen.", "Übermorgen ist der Schlüssel fertig."],
    "es": ["El niño está en la escuela por la mañana.", "¿Dónde está la estación de autobuses?",
           "Mañana habrá reunión a las diez en punto.", "La canción más famosa del año.",
           "Él compró un regalo para su compañero.", "¡Qué día tan bonito para pasear!",
           "La información está en la página siguiente.", "Los señores llegarán después del almuerzo."],
    "pt": ["A reunião será amanhã às nove horas.", "Não sei onde está a chave do portão.",
           "As crianças brincam no jardim da avó.", "A informação está disponível na secção três.",
           "Ele comeu pão com manteiga e café.", "O preço da região subiu este mês.",
           "Você já visitou as ilhas do Atlântico?", "A lição de português começa às oito."],
    "it": ["La città è molto bella in primavera.", "Perché non vieni con noi al mare?",
           "Il caffè è già pronto sul tavolo.", "Lunedì andrò all'università presto.",
           "Così finisce la storia del re.", "Più tardi parleremo della qualità.",
           "La virtù sta nel mezzo, dicono.", "Ho già comprato il pane e il latte."],
    "nl": ["Het café is op maandag gesloten.", "Wij gaan naar de ruïne van het kasteel.",
           "Zij heeft een beëdigde vertaling nodig.", "De coöperatie heeft een nieuw bestuur.",
           "Het weer is vandaag erg mooi.", "Hij drinkt koffie met melk en suiker."],
    "sv": ["Vi åker till skärgården på söndag.", "Kan du hjälpa mig med väskan?",
           "Det är kallt ute i år.", "Hon köpte blåbär och jordgubbar.",
           "Mötet börjar klockan två.", "Barnen lekte i snön hela dagen."],
    "da": ["Vi går en tur i skoven på lørdag.", "Hun drikker kaffe med fløde.",
           "Børnene spiser æbler i haven.", "Det blæser meget på øen i dag.",
           "Han bor på en gård nær søen.", "Må jeg låne din cykel i morgen?"],
    "is": ["Við förum í sund á morgun.", "Það er kalt úti í dag.", "Hún býr í litlu húsi við sjóinn.",
           "Þetta er góður dagur til að ferðast.", "Ég þakka þér fyrir hjálpina."],
    "fi": ["Hyvää päivää, mitä kuuluu?", "Menemme järvelle kesällä.", "Hän söi leipää ja juustoa.",
           "Kokous alkaa kello yhdeksän.", "Tänään sataa lunta koko päivän."],
    "pl": ["Zażółć gęślą jaźń na łące.", "Wczoraj byłem w sklepie i kupiłem chleb.",
           "Proszę zamknąć drzwi, bo jest zimno.", "Dziękuję bardzo za pomoc w pracy.",
           "Spotkanie odbędzie się w środę o ósmej.", "Życzę miłego dnia i dużo zdrowia.",
           "Książka leży na półce obok łóżka.", "Pociąg przyjedzie za piętnaście minut."],
    "cs": ["Příliš žluťoučký kůň úpěl ďábelské ódy.", "Zítra pojedeme vlakem do Brna.",
           "Děkuji vám za rychlou odpověď.", "Schůzka se koná ve čtvrtek v devět hodin.",
           "Na zahradě kvetou růže a tulipány.", "Prosím, zavřete okno, je tu zima.",
           "Kniha leží na stole vedle počítače.", "Město je v létě plné turistů."],
    "sk": ["Ďakujem vám za pomoc pri sťahovaní.", "Zajtra ideme do Košíc na výlet.",
           "Mäso sa pečie v rúre dve hodiny.", "Ľudia čakajú na autobus pred školou.",
           "Kôň sa pasie na lúke za dedinou.", "Stretnutie bude v piatok ráno."],
    "hu": ["Árvíztűrő tükörfúrógép a műhelyben.", "Holnap elmegyünk a színházba.",
           "Köszönöm szépen a segítségét.", "A gyerekek az udvaron játszanak.",
           "Az értekezlet kilenc órakor kezdődik.", "Ősszel hullanak a levelek a fákról."],
    "hr": ["Sutra idemo na more s djecom.", "Hvala vam na brzom odgovoru.",
           "Čaša vode stoji na stolu u kuhinji.", "Ženski zbor pjeva u crkvi svake nedjelje.",
           "Đak je zaboravio knjigu kod kuće.", "Ćevapi su bili vrlo ukusni."],
    "ro": ["Mâine mergem la munte cu prietenii.", "Mulţumesc pentru răspunsul rapid.",
           "Şedinţa începe la ora nouă dimineaţa.", "Copiii se joacă în grădină toată ziua.",
           "Pâinea proaspătă se vinde la colţ.", "Ţara noastră are multe păduri frumoase."],
    "ru": ["Съешь же ещё этих мягких французских булок, да выпей чаю.",
           "Завтра мы поедем на дачу к бабушке.", "Спасибо за быстрый ответ на моё письмо.",
           "Совещание начнётся в десять часов утра.", "В парке гуляют дети и собаки.",
           "Пожалуйста, закройте окно, здесь холодно.", "Книга лежит на столе рядом с лампой.",
           "Поезд прибывает на второй путь."],
    "uk": ["Завтра ми поїдемо до Києва потягом.", "Дякую за швидку відповідь.",
           "Їжак ховається під ґанком біля хати.", "Зустріч почнеться о дев'ятій ранку.",
           "Діти граються у дворі цілий день.", "Ця книжка дуже цікава і корисна."],
    "bg": ["Утре ще отидем на планината.", "Благодаря ви за бързия отговор.",
           "Срещата ще започне в девет часа сутринта.", "Децата играят в двора цял ден.",
           "Книгата е на масата до прозореца.", "Хлябът в тази пекарна е много вкусен."],
    "sr": ["Сутра идемо на море са децом.", "Хвала вам на брзом одговору.",
           "Чаша воде стоји на столу у кухињи.", "Ђак је заборавио књигу код куће.",
           "Састанак почиње у девет сати ујутру.", "Љубав и пријатељство су најважнији."],
    "el": ["Καλημέρα σας, τι κάνετε σήμερα;", "Αύριο θα πάμε στη θάλασσα με τα παιδιά.",
           "Ευχαριστώ πολύ για τη γρήγορη απάντηση.", "Η συνάντηση θα αρχίσει στις δέκα το πρωί.",
           "Το βιβλίο είναι πάνω στο τραπέζι.", "Η Αθήνα είναι μια πολύ όμορφη πόλη.",
           "Τα παιδιά παίζουν στην αυλή όλη μέρα.", "Το τρένο φτάνει στην πλατφόρμα δύο."],
    "tr": ["Yarın sabah erkenden İstanbul'a gideceğiz.", "Hızlı cevabınız için çok teşekkür ederim.",
           "Toplantı saat dokuzda başlayacak.", "Çocuklar bütün gün bahçede oynadılar.",
           "Kitap masanın üzerinde duruyor.", "Şehir yazın turistlerle dolu oluyor."],
    "he": ["שלום, מה שלומך היום?", "מחר נסע לים עם הילדים.", "תודה רבה על התשובה המהירה.",
           "הפגישה תתחיל בשעה עשר בבוקר.", "הספר נמצא על השולחן ליד החלון.",
           "ירושלים היא עיר יפה מאוד."],
    "yi": ["אַ גוטן טאָג, ווי גייט עס אײַך?", "מאָרגן פֿאָרן מיר צום ים מיט די קינדער.",
           "אַ דאַנק פֿאַר דעם שנעלן ענטפֿער.", "די זיצונג הייבט זיך אָן אום צען אַ זייגער.",
           "דאָס בוך ליגט אויפֿן טיש לעבן פֿענצטער.", "מײַן מאַמע האָט געבאַקן ברויט."],
    "ar": ["صباح الخير، كيف حالك اليوم؟", "سنذهب غدا إلى البحر مع الأطفال.",
           "شكرا جزيلا على الرد السريع.", "سيبدأ الاجتماع في الساعة العاشرة صباحا.",
           "الكتاب على الطاولة بجانب النافذة.", "القاهرة مدينة كبيرة وجميلة."],
    "fa": ["صبح بخیر، حال شما چطور است؟", "فردا با بچه‌ها به دریا می‌رویم.",
           "از پاسخ سریع شما بسیار سپاسگزارم.", "جلسه ساعت ده صبح شروع می‌شود."],
    "lt": ["Rytoj važiuosime prie jūros su vaikais.", "Ačiū už greitą atsakymą.",
           "Susitikimas prasidės devintą valandą ryto.", "Knyga guli ant stalo šalia lango.",
           "Vaikai žaidžia kieme visą dieną.", "Šiandien labai šalta ir sninga."],
    "lv": ["Rīt mēs brauksim uz jūru ar bērniem.", "Paldies par ātro atbildi.",
           "Sanāksme sāksies deviņos no rīta.", "Grāmata atrodas uz galda blakus logam.",
           "Bērni visu dienu spēlējās pagalmā.", "Šodien ir ļoti auksts un snieg."],
    "et": ["Homme sõidame lastega mere äärde.", "Tänan teid kiire vastuse eest.",
           "Koosolek algab kell üheksa hommikul.", "Raamat on laual akna kõrval.",
           "Lapsed mängisid õues terve päeva.", "Täna on väga külm ja sajab lund."],
    "vi": ["Chúng tôi sẽ đi biển vào ngày mai.", "Cảm ơn bạn rất nhiều vì đã trả lời nhanh.",
           "Cuộc họp bắt đầu lúc chín giờ sáng.", "Quyển sách nằm trên bàn cạnh cửa sổ.",
           "Trẻ em chơi trong sân cả ngày.", "Hà Nội là một thành phố rất đẹp.",
           "Ngôi đình làng đã có từ lâu đời."],
    "th": ["สวัสดีครับ วันนี้คุณสบายดีไหม", "พรุ่งนี้เราจะไปทะเลกับเด็กๆ",
           "ขอบคุณมากสำหรับคำตอบที่รวดเร็ว", "การประชุมจะเริ่มเวลาสิบโมงเช้า",
           "หนังสืออยู่บนโต๊ะข้างหน้าต่าง"],
    "ja": ["今日はとても良い天気ですね。", "明日は子供たちと海に行きます。",
           "早速のご返信ありがとうございます。", "会議は午前十時に始まります。",
           "本は窓のそばの机の上にあります。", "東京はとても大きな都市です。"],
    "zh": ["今天天气很好，我们去公园散步吧。", "明天我们要和孩子们去海边。",
           "非常感谢您的快速回复。", "会议将在上午十点开始。", "书在窗户旁边的桌子上。",
           "北京是一个很大的城市。"],
    "zt": ["今天天氣很好，我們去公園散步吧。", "明天我們要和孩子們去海邊。",
           "非常感謝您的快速回覆。", "會議將在上午十點開始。", "書在窗戶旁邊的桌子上。",
           "台北是一個很熱鬧的城市。"],
    "ko": ["오늘은 날씨가 정말 좋네요.", "내일 아이들과 바다에 갈 거예요.",
           "빠른 답변 정말 감사합니다.", "회의는 오전 열 시에 시작합니다.",
           "책은 창문 옆 책상 위에 있어요.", "서울은 아주 큰 도시입니다."],
}

# A second set of sentences, never looked at while the rules were made: the
# "held out" groups read them in the same code pages and lengths, as a
# measure of texts the rules were not fitted to.
HELD_OUT = {
    "en": ["The printer on the second floor is out of paper.", "We need three more chairs for the kitchen.",
           "Her flight lands late on Sunday evening.", "The garden looks green after the rain.",
           "Remember to back up your files every week.", "The train was full, so we took the bus."],
    "fr": ["Je préfère le thé au café le matin.", "Ma grand-mère habite près de la rivière.",
           "Le garçon a oublié son cahier à l'école.", "Nous avons dîné dans un petit hôtel.",
           "Cette rue est très étroite et animée."],
    "de": ["Im Sommer gehen wir oft schwimmen.", "Mein Großvater repariert alte Uhren.",
           "Die Kinder spielen draußen im Garten.", "Bitte schließen Sie das Fenster.",
           "Das Gemüse ist frisch vom Markt."],
    "es": ["Mi hermano vive en un pueblo pequeño.", "La reunión terminó muy tarde ayer.",
           "¿Cuántos años tiene tu hijo?", "El médico llegó después de las once.",
           "Compramos jamón y queso en el mercado."],
    "pt": ["O avião chegou atrasado esta manhã.", "Minha irmã trabalha num hospital.",
           "As lições começam depois do almoço.", "Ele não gosta de acordar cedo.",
           "A festa será no sábado à noite."],
    "it": ["Domani andrò dal dentista alle tre.", "Questa è la mia canzone preferita.",
           "Il treno per Napoli è in ritardo.", "Perché hai comprato così tanto pane?",
           "Venerdì c'è una festa a casa di Luca."],
    "nl": ["Mijn zus woont in een klein dorp.", "De kinderen fietsen naar school.",
           "Wij hebben een reünie in de zomer.", "Het museum is op zondag open."],
    "sv": ["Jag läser en bok om sjöfart.", "Vi ses på fredag efter jobbet.",
           "Hon har två små hundar hemma.", "Maten på restaurangen var god."],
    "da": ["Jeg har købt et nyt køleskab.", "Vi mødes ved stranden kl. tre.",
           "Hunden løber rundt i gården.", "Det er en smuk dag i København."],
    "is": ["Ég keypti nýja bók í gær.", "Veðrið er gott á Akureyri.", "Börnin leika sér úti í garðinum."],
    "fi": ["Äiti leipoo pullaa keittiössä.", "Ostin kaupasta maitoa ja voita.", "Syksyllä lehdet putoavat puista."],
    "pl": ["Moja córka uczy się grać na skrzypcach.", "W piątek pojedziemy nad jezioro.",
           "Żółty samochód stoi przed bramą.", "Ten film był naprawdę świetny.",
           "Babcia piecze ciasto z jabłkami."],
    "cs": ["Moje sestra bydlí v malé vesnici.", "Včera jsme byli v divadle.",
           "Děti si hrají na hřišti za školou.", "Tohle jídlo je opravdu výborné.",
           "Řeka se v zimě často zamrzne."],
    "sk": ["Moja sestra býva v malej dedine.", "Včera sme boli v kine.", "Deti sa hrajú na ihrisku.",
           "Toto jedlo je naozaj výborné."],
    "hu": ["A nővérem egy kis faluban lakik.", "Tegnap moziban voltunk.", "A gyümölcs friss és édes.",
           "Szép időnk van ma délután."],
    "hr": ["Moja sestra živi u malom selu.", "Jučer smo bili u kazalištu.", "Djeca se igraju ispred škole.",
           "Ovo jelo je stvarno odlično."],
    "ro": ["Sora mea locuieşte într-un sat mic.", "Ieri am fost la teatru.", "Copiii învaţă să citească.",
           "Mâncarea aceasta este foarte bună."],
    "ru": ["Моя сестра живёт в маленькой деревне.", "Вчера мы были в театре.",
           "Дети играют во дворе после школы.", "Эта еда очень вкусная.", "Зимой река часто замерзает."],
    "uk": ["Моя сестра живе в маленькому селі.", "Вчора ми були в театрі.", "Діти граються біля школи.",
           "Ця їжа дуже смачна."],
    "bg": ["Сестра ми живее в малко село.", "Вчера бяхме на театър.", "Децата играят пред училището.",
           "Тази храна е много вкусна."],
    "sr": ["Моја сестра живи у малом селу.", "Јуче смо били у позоришту.", "Деца се играју испред школе.",
           "Ово јело је заиста одлично."],
    "el": ["Η αδελφή μου μένει σε ένα μικρό χωριό.", "Χθες πήγαμε στο θέατρο.",
           "Τα παιδιά παίζουν μπροστά στο σχολείο.", "Αυτό το φαγητό είναι πολύ νόστιμο."],
    "tr": ["Kız kardeşim küçük bir köyde yaşıyor.", "Dün akşam tiyatroya gittik.",
           "Çocuklar okulun önünde oynuyor.", "Bu yemek gerçekten çok güzel."],
    "he": ["אחותי גרה בכפר קטן.", "אתמול הלכנו לתיאטרון.", "הילדים משחקים ליד בית הספר.",
           "האוכל הזה טעים מאוד."],
    "yi": ["מײַן שוועסטער וווינט אין אַ קליין דאָרף.", "נעכטן זײַנען מיר געווען אין טעאַטער.",
           "די קינדער שפּילן זיך לעבן דער שול."],
    "ar": ["أختي تسكن في قرية صغيرة.", "ذهبنا أمس إلى المسرح.", "الأطفال يلعبون أمام المدرسة.",
           "هذا الطعام لذيذ جدا."],
    "fa": ["خواهرم در یک روستای کوچک زندگی می‌کند.", "دیروز به تئاتر رفتیم.", "این غذا خیلی خوشمزه است."],
    "lt": ["Mano sesuo gyvena mažame kaime.", "Vakar buvome teatre.", "Vaikai žaidžia prie mokyklos.",
           "Šis maistas labai skanus."],
    "lv": ["Mana māsa dzīvo mazā ciematā.", "Vakar mēs bijām teātrī.", "Bērni spēlējas pie skolas.",
           "Šis ēdiens ir ļoti garšīgs."],
    "et": ["Mu õde elab väikeses külas.", "Eile käisime teatris.", "Lapsed mängivad kooli ees.",
           "See toit on väga maitsev."],
    "vi": ["Em gái tôi sống ở một ngôi làng nhỏ.", "Hôm qua chúng tôi đi xem kịch.",
           "Bọn trẻ chơi trước cổng trường.", "Món ăn này rất ngon."],
    "th": ["น้องสาวของฉันอาศัยอยู่ในหมู่บ้านเล็กๆ", "เมื่อวานเราไปดูละคร", "อาหารนี้อร่อยมาก"],
    "ja": ["妹は小さな村に住んでいます。", "昨日は劇場に行きました。", "この料理はとてもおいしいです。"],
    "zh": ["我妹妹住在一个小村庄里。", "昨天我们去了剧院。", "这道菜非常好吃。"],
    "zt": ["我妹妹住在一個小村莊裡。", "昨天我們去了劇院。", "這道菜非常好吃。"],
    "ko": ["제 여동생은 작은 마을에 살아요.", "어제 우리는 극장에 갔어요.", "이 음식은 정말 맛있어요."],
}

# Signs in other words than SIGNS, for the held-out western texts.
HELD_SIGNS = ["Acme Cloud™", "Registered® design", "© Smith & Sons", "a room of 40 m²", "4.7 µH coil",
              "Rua Nº 12", "3º piso", "60 ÷ 3", "± 0.5 %", "15 °C", "€ 9,99", "£ 12", "see § 7",
              "wait…", "„Guten Tag“", "“quoted”", "don’t", "1990–2000", "now — later", "• next",
              "2‰", "¿Por qué?", "«Merci»", "Doe†", "ƒ/2.8", "½ hour", "x²", "yes—no and well–known",
              "GRÖßE", "a×b"]

# Each language in the code pages it is saved in, the first its usual one.
CODE_PAGES = {
    "en": ["cp1252"], "fr": ["cp1252", "mac_roman", "cp850", "cp437"],
    "de": ["cp1252", "mac_roman", "cp850", "cp437"], "es": ["cp1252", "mac_roman", "cp850"],
    "pt": ["cp1252", "cp850"], "it": ["cp1252", "mac_roman"], "nl": ["cp1252"], "sv": ["cp1252", "cp850"],
    "da": ["cp1252"], "is": ["cp1252"], "fi": ["cp1252"],
    "pl": ["cp1250", "iso8859_2", "mac_latin2", "cp852"], "cs": ["cp1250", "iso8859_2", "cp852"],
    "sk": ["cp1250"], "hu": ["cp1250", "iso8859_2"], "hr": ["cp1250"], "ro": ["cp1250"],
    "ru": ["cp1251", "koi8_r", "cp866", "iso8859_5", "mac_cyrillic"], "uk": ["cp1251", "koi8_u"],
    "bg": ["cp1251"], "sr": ["cp1251"], "el": ["cp1253", "iso8859_7"], "tr": ["cp1254", "iso8859_9"],
    "he": ["cp1255", "iso8859_8"], "yi": ["cp1255"], "ar": ["cp1256", "iso8859_6"], "fa": ["cp1256"],
    "lt": ["cp1257"], "lv": ["cp1257"], "et": ["cp1257"], "vi": ["cp1258"], "th": ["cp874"],
    "ja": ["cp932", "euc_jp"], "zh": ["gb18030"], "zt": ["big5"], "ko": ["cp949"],
}
# Single-byte code pages whose undefined bytes the "undefined" group tries.
WESTERN_LANGS = ["en", "fr", "de", "es", "pt", "it", "nl", "sv", "da", "is", "fi"]

# Signs people type in western texts, each in words as they stand.
SIGNS = [
    ("Widget™ Pro", "™"), ("Microsoft® Word", "®"), ("© 2024 Acme Ltd.", "©"), ("25 m² of floor", "²"),
    ("a volume of 3 m³", "³"), ("a 12µF capacitor", "µ"), ("Nº 45", "º"), ("nº 45, 1º andar", "º"),
    ("1ª edição", "ª"), ("10 ÷ 2 = 5", "÷"), ("± 5 mm", "±"), ("3 × 4 m", "×"), ("20 °C outside", "°"),
    ("€ 20 each", "€"), ("only £5", "£"), ("¥100", "¥"), ("§ 3 of the contract", "§"), ("¶ 2", "¶"),
    ("and so on…", "…"), ("„Das macht Spaß“", "„"), ("“smart” quotes", "“"), ("it’s done", "’"),
    ("pages 4–6", "–"), ("yes — no", "—"), ("ƒ(x) = 2x", "ƒ"), ("½ cup of sugar", "½"), ("¼ inch", "¼"),
    ("¾ full", "¾"), ("• first item", "•"), ("5‰ of cases", "‰"), ("50¢ off", "¢"), ("¿Qué pasa?", "¿"),
    ("¡Hola!", "¡"), ("«Bonjour»", "«"), ("item·two", "·"), ("Smith†", "†"), ("note‡", "‡"),
    ("‹a›", "‹"), ("Café", "é"), ("naïve", "ï"), ("Zürich", "ü"), ("Señor", "ñ"), ("façade", "ç"),
    ("x¹", "¹"), ("Ø 10 mm", "Ø"), ("Œuvre", "Œ"), ("Šarić", "Š"), ("Žižek", "Ž"), ("100 kΩ", None),
    ("ACME™", "™"), ("Brand®", "®"), ("5 µm", "µ"), ("25m²", "²"), ("Nº", "º"), ("1º", "º"),
    ("a÷b", "÷"), ("TM™ and ©", "™"), ("the ‘quote’", "‘"), ("12 €", "€"),
]


def encode_1258(text):
    """Vietnamese as Windows-1258 writes it: base letters with their
    precomposed accents where the code page has them, tones as marks."""
    out = bytearray()
    for ch in text:
        try:
            out += ch.encode("cp1258")
            continue
        except UnicodeEncodeError:
            pass
        parts = unicodedata.normalize("NFD", ch)
        base, marks = parts[0], list(parts[1:])
        # Fold the marks the code page keeps in its letters (circumflex,
        # breve, horn) into the base.
        for m in list(marks):
            joined = unicodedata.normalize("NFC", base + m)
            if len(joined) == 1:
                try:
                    joined.encode("cp1258")
                    base = joined
                    marks.remove(m)
                except UnicodeEncodeError:
                    pass
        out += base.encode("cp1258")
        for m in marks:
            out += m.encode("cp1258")
    return bytes(out)


def encode(text, cp):
    if cp == "cp1258":
        return encode_1258(text)
    return text.encode(cp)


def glibc_defined(cp, byte):
    names = {"cp1250": "WINDOWS-1250", "cp1251": "WINDOWS-1251", "cp1252": "WINDOWS-1252",
             "cp1253": "WINDOWS-1253", "cp1254": "WINDOWS-1254", "cp1255": "WINDOWS-1255",
             "cp1256": "WINDOWS-1256", "cp1257": "WINDOWS-1257", "cp1258": "WINDOWS-1258", "cp874": "CP874",
             "iso8859_7": "ISO-8859-7", "iso8859_8": "ISO-8859-8", "iso8859_6": "ISO-8859-6"}
    if cp not in names:
        return True
    r = subprocess.run(["iconv", "-f", names[cp], "-t", "UTF-8"], input=bytes([byte]), capture_output=True)
    return r.returncode == 0


def undefined_bytes(cp):
    found = []
    for b in range(0x80, 0x100):
        try:
            bytes([b]).decode(cp)
        except UnicodeDecodeError:
            if not glibc_defined(cp, b):
                found.append(b)
    return found


class Corpus:
    def __init__(self, folder):
        self.folder = folder
        self.items = []  # name, group, kind, expected, check

    def add(self, group, data, expected, kind="plain", check="exact", ext="txt", length=""):
        name = f"{group}-{len(self.items):05d}.{ext}"
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        self.items.append({"name": name, "group": group, "kind": kind, "expected": expected, "check": check,
                           "length": length or ("csv" if ext == "csv" else "")})


def lengths(rng, sentences):
    """One word (holding a letter beyond ASCII when there is one), one line,
    a paragraph, a page."""
    line = rng.choice(sentences)
    words = [w.strip(".,;:?!¿¡") for w in line.split()]
    beyond = [w for w in words if any(ord(c) > 127 for c in w)] or words
    word = rng.choice(beyond)
    para = " ".join(rng.sample(sentences, min(4, len(sentences))))
    page = "\n".join(" ".join(rng.sample(sentences, min(5, len(sentences)))) for _ in range(12)) + "\n"
    return {"word": word, "line": line, "paragraph": para, "page": page}


def add_texts(c, rng, texts, signs, suffix=""):
    """The western texts with one sign and each language in each of its
    code pages, from `texts`, into groups named with `suffix`."""
    english = texts["en"]
    # Western texts with one sign, in each placement, at each length: the
    # common case.
    for phrase in signs:
        if not all(ch.encode("cp1252", "ignore") for ch in phrase):
            continue
        try:
            phrase.encode("cp1252")
        except UnicodeEncodeError:
            continue
        s1, s2 = rng.sample(english, 2)
        samples = [
            phrase,
            f"{s1[:-1]}: {phrase}.",
            f"{phrase} {s2}",
            f"{s1} {s2} See {phrase} for details. {rng.choice(english)}",
            "\n".join(" ".join(rng.sample(english, 4)) for _ in range(6)) + f"\n{phrase}\n"
            + "\n".join(" ".join(rng.sample(english, 4)) for _ in range(6)) + "\n",
            f"name;price;note\nitem 1;12,50;{phrase}\nitem 2;3,20;none\n",
        ]
        for t in samples:
            c.add("western" + suffix, t.encode("cp1252"), t)
    for lang in WESTERN_LANGS[1:]:
        for _ in range(4):
            for length, t in lengths(rng, texts[lang]).items():
                c.add("western" + suffix, t.encode("cp1252"), t, length=length)
            phrase = rng.choice(signs)
            t = f"{rng.choice(texts[lang])} {phrase}"
            try:
                c.add("western" + suffix, t.encode("cp1252"), t)
            except UnicodeEncodeError:
                pass
    # Each language in each of its code pages.
    for lang, pages in CODE_PAGES.items():
        if lang == "en":
            continue
        for cp in pages:
            for _ in range(2):
                for length, t in lengths(rng, texts[lang]).items():
                    try:
                        data = encode(t, cp)
                    except UnicodeEncodeError:
                        continue
                    if all(b < 0x80 for b in data):
                        continue
                    c.add("codepage" + suffix, data, t, length=length)
            # A CSV as a spreadsheet saves it.
            rows = ["name;city;note"] + [f"{i};{w};{rng.choice(texts[lang])}" for i, w in
                                         enumerate(rng.sample(texts[lang], 3))]
            t = "\n".join(rows) + "\n"
            try:
                c.add("codepage" + suffix, encode(t, cp), t, ext="csv")
            except UnicodeEncodeError:
                pass


def build(folder):
    rng = random.Random(98)
    c = Corpus(folder)
    add_texts(c, rng, TEXTS, [p for p, _ in SIGNS])
    # One undefined byte per single-byte code page, in the middle of a
    # paragraph, between words and inside one.
    seen = set()
    for lang, pages in CODE_PAGES.items():
        for cp in pages:
            if cp in seen or cp in ("cp932", "euc_jp", "gb18030", "big5", "cp949"):
                continue
            bad = undefined_bytes(cp)
            if not bad:
                continue
            seen.add(cp)
            for b in bad:
                para = " ".join(rng.sample(TEXTS[lang], min(4, len(TEXTS[lang]))))
                cut = para.index(" ", len(para) // 2)
                for at in (cut, cut - 2):
                    before, after = para[:at], para[at:]
                    data = encode(before, cp) + bytes([b]) + encode(after, cp)
                    c.add("undefined", data, [before, after], check="around")
    # The multi-byte sets' common extensions, which must read whole.
    for lang, cp, extra in [("zt", "big5hkscs", "嘅"), ("ja", "euc_jis_2004", "①"), ("ko", "cp949", "똠"),
                            ("ja", "cp932", "①"), ("zt", "big5hkscs", "㗎")]:
        for length in ("line", "paragraph"):
            t = lengths(rng, TEXTS[lang])[length]
            at = t.index("。") if "。" in t else len(t) // 2
            t = t[:at] + extra + t[at:]
            c.add("undefined", encode(t, cp), t)
    # Mixed and damaged files.
    for lang in ["fr", "de", "ru", "el", "pl", "ja", "zh", "ko", "he"]:
        para = " ".join(rng.sample(TEXTS[lang], 4))
        at = para.index(" ", len(para) // 2)
        # A stray Windows-1252 byte in a UTF-8 text.
        c.add("damaged", para[:at].encode() + b"\xe9" + para[at:].encode(), [para[:at], para[at:]], check="around")
        # A cut last character.
        data = (para + "é").encode()[:-1]
        c.add("damaged", data, [para, ""], check="around")
        for enc in ("utf-16-le", "utf-16-be"):
            c.add("damaged", para.encode(enc), para)
        c.add("damaged", (para + "\n").encode("utf-32-le"), para + "\n")
        # A Windows-1252 file behind a UTF-8 mark.
    for lang in ["fr", "de", "es"]:
        para = " ".join(rng.sample(TEXTS[lang], 3))
        c.add("damaged", b"\xef\xbb\xbf" + para.encode("cp1252"), para)
    csv = "id;name;qty\n" + "".join(f"{i};item {i};{i * 3}\n" for i in range(40))
    c.add("damaged", csv.encode() + b"\0" * 4096, csv + "\0" * 4096, ext="csv")
    c.add("damaged", csv.replace("\n", "\0\n").encode(), csv.replace("\n", "\0\n"), ext="csv")
    c.add("damaged", csv.replace("\n", "\r\n\0").encode(), csv.replace("\n", "\r\n\0"), ext="csv")
    wcsv = "id;name;note\n" + "".join(f"{i};Müller {i};Größe {i}\n" for i in range(30))
    c.add("damaged", wcsv.encode("cp1252") + b"\0" * 4096, wcsv + "\0" * 4096, ext="csv")
    c.add("damaged", wcsv.replace("\n", "\0\n").encode("cp1252"), wcsv.replace("\n", "\0\n"), ext="csv")
    c.add("damaged", "Größe\0 und Gewicht\n".encode(), "Größe\0 und Gewicht\n")
    # Windows-1252 bytes that happen to form UTF-8 sequences.
    for t in ["„Das macht Spaß“", "Die Größe“ ist gut", "Ärger… und mehr", "ÉTÉ— rien", "São Paulo Ã©",
              "„Spaß“ und „Größe“", "Ça™", "BEIGE Ç€"]:
        c.add("damaged", t.encode("cp1252"), t)
    # Web pages.
    ru = " ".join(TEXTS["ru"][:3])
    el = " ".join(TEXTS["el"][:3])
    pl = " ".join(TEXTS["pl"][:3])
    fr = " ".join(TEXTS["fr"][:3])
    page = lambda head, body: f"<!DOCTYPE html>\n<html><head>{head}<title>t</title></head>\n<body><p>{body}</p></body></html>\n"
    web = [
        (b"\xef\xbb\xbf" + page('<meta charset="windows-1251">', ru).encode(), page('<meta charset="windows-1251">', ru)),
        (page('<meta charset="windows-1253">', el).encode("cp1253"), page('<meta charset="windows-1253">', el)),
        (page('<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2">', pl).encode("iso8859_2"),
         page('<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2">', pl)),
        (page('<!-- <meta charset="windows-1251"> -->', fr).encode("cp1252"), page('<!-- <meta charset="windows-1251"> -->', fr)),
        (page('<meta name="x" data-charset="koi8-r">', fr).encode("cp1252"), page('<meta name="x" data-charset="koi8-r">', fr)),
        (page('<meta charset="utf-7">', fr).encode(), page('<meta charset="utf-7">', fr)),
        (page('<meta charset="ucs-2">', ru).encode(), page('<meta charset="ucs-2">', ru)),
        (page('<meta charset="UCS-4">', el).encode(), page('<meta charset="UCS-4">', el)),
        (page('<meta charset="iso-8859-1">', fr + " „ok“ – €").encode("cp1252"), page('<meta charset="iso-8859-1">', fr + " „ok“ – €")),
        (page('<meta charset="latin1">', fr).encode("cp1252"), page('<meta charset="latin1">', fr)),
        (page('<meta charset="koi8-r">', ru).encode("koi8_r"), page('<meta charset="koi8-r">', ru)),
        (page('<meta charset="shift_jis">', TEXTS["ja"][0]).encode("cp932"), page('<meta charset="shift_jis">', TEXTS["ja"][0])),
        (page('<meta charset="utf-8">', ru).encode(), page('<meta charset="utf-8">', ru)),
        (page('<meta charset="windows-1251">', ru).encode("cp1251"), page('<meta charset="windows-1251">', ru)),
    ]
    for data, text in web:
        c.add("web", data, text, kind="markup", ext="html")
    add_texts(c, random.Random(1998), HELD_OUT, HELD_SIGNS, "-held")
    return c


def build_decoder(rev, tree, work):
    """Compiles bench/text_decode.cpp against the decoder of `rev` (a git
    revision) or of the checkout `tree`. Older revisions kept the decoder in
    src/core/; each file is taken where that revision has it."""
    src = os.path.join(work, "src-" + (rev or "tree").replace("/", "_").replace("^", "p"))
    shutil.rmtree(src, ignore_errors=True)

    def fetch(path):
        if rev:
            r = subprocess.run(["git", "-C", ROOT, "show", f"{rev}:{path}"], capture_output=True)
            return r.stdout if r.returncode == 0 else None
        full = os.path.join(tree, path)
        return open(full, "rb").read() if os.path.exists(full) else None

    files = []
    found = {}
    for path in SOURCES + OPTIONAL + [p.replace(".cpp", ".h") for p in SOURCES + OPTIONAL] + [
            "src/core/result.h", "src/core/file_utils.h", "src/core/app_error.h"]:
        name = os.path.basename(path)
        for where in (path, "src/core/" + name, "src/text/" + name):
            data = fetch(where)
            if data is not None:
                break
        if data is None:
            continue
        dest = os.path.join(src, where)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        open(dest, "wb").write(data)
        found[name] = where
        if where.endswith(".cpp"):
            files.append(dest)
    if found["text_file.h"] != "src/text/text_file.h":
        os.makedirs(os.path.join(src, "src/text"), exist_ok=True)
        open(os.path.join(src, "src/text/text_file.h"), "w").write('#include "core/text_file.h"\n')
    header = open(os.path.join(src, found["text_file.h"])).read()
    exe = src + "/text_decode"
    cmd = ["g++", "-std=c++20", "-O2", "-I", os.path.join(src, "src"), os.path.join(HERE, "text_decode.cpp")] + files
    cmd += ["-o", exe, "-luchardet", "-lharfbuzz"]
    if "TextKind" in header:
        cmd.insert(1, "-DVELK_TEXT_KIND")
    cmd += ["-I/usr/include/harfbuzz"]
    subprocess.run(cmd, check=True)
    return exe


def judge(item, out):
    nfc = lambda s: unicodedata.normalize("NFC", s)
    out = nfc(out)
    if item["check"] == "exact":
        return out == nfc(item["expected"])
    before, after = (nfc(s) for s in item["expected"])
    return out.startswith(before) and out.endswith(after) and len(out) - len(before) - len(after) <= 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rev", action="append", default=[])
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--show", type=int, default=0)
    ap.add_argument("--keep")
    args = ap.parse_args()
    decoders = [("rev", r) for r in args.rev] + [("tree", t) for t in args.tree]
    if not decoders:
        decoders = [("tree", ROOT)]
    work = args.keep or tempfile.mkdtemp(prefix="velk-enc-")
    corpus_dir = os.path.join(work, "corpus")
    shutil.rmtree(corpus_dir, ignore_errors=True)
    os.makedirs(corpus_dir)
    corpus = build(corpus_dir)
    with open(os.path.join(corpus_dir, "list"), "w") as f:
        for item in corpus.items:
            f.write(f"{item['name']}\t{item['kind']}\n")
    groups = ["western", "codepage", "undefined", "damaged", "web", "western-held", "codepage-held"]
    table = []
    for how, what in decoders:
        exe = build_decoder(what if how == "rev" else None, what if how == "tree" else None, work)
        out = os.path.join(work, "out-" + os.path.basename(os.path.dirname(exe)))
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        subprocess.run([exe, os.path.join(corpus_dir, "list"), out], check=True)
        score, wrong = {g: [0, 0] for g in groups}, {g: [] for g in groups}
        for item in corpus.items:
            text = open(os.path.join(out, item["name"]), "rb").read().decode("utf-8", "replace")
            ok = judge(item, text)
            score[item["group"]][0] += ok
            score[item["group"]][1] += 1
            if not ok:
                wrong[item["group"]].append((item, text))
        table.append((what, score))
        right = {item["name"] for item in corpus.items if all(w[0] is not item for g in groups for w in wrong[g])}
        if len(table) > 1:
            lost = [item for item in corpus.items if item["name"] in first_right and item["name"] not in right]
            print(f"{what}: {len(lost)} files read right by {table[0][0]} read wrong")
            for item in lost[:args.show]:
                print(f"    lost {item['name']}: {str(item['expected'])[:70]!r}")
        else:
            first_right = right
        if args.show:
            for g in groups:
                for item, text in wrong[g][:args.show]:
                    exp = item["expected"] if item["check"] == "exact" else "\uFFFD".join(item["expected"])
                    # From a little before the first character read wrong.
                    at = next((i for i, (a, b) in enumerate(zip(exp, text)) if a != b), 0)
                    at = max(0, at - 20)
                    print(f"  {g} {item['name']}: {exp[at:at + 70]!r} -> {text[at:at + 70]!r}")
    print(f"{'group':<10} " + " ".join(f"{w[:22]:>22}" for w, _ in table))
    for g in groups:
        cells = []
        for _, score in table:
            ok, n = score[g]
            cells.append(f"{ok:>5}/{n:<5} {100.0 * ok / max(n, 1):5.1f}%")
        print(f"{g:<10} " + " ".join(f"{c:>22}" for c in cells))
    # The code pages by length of text, for the last decoder.
    by_length = {}
    for item in corpus.items:
        if item["group"].startswith("codepage"):
            n = by_length.setdefault(item["group"][8:] + item["length"], [0, 0])
            n[0] += item["name"] in right
            n[1] += 1
    print("codepage by length: " + ", ".join(f"{k} {ok}/{n}" for k, (ok, n) in by_length.items()))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
