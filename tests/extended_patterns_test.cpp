// The extended pattern table through detect_regex: what each row finds and
// what it must leave alone, its checks, and how it fills around the nine
// rows.
#include "zelvar_service/extended_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zelvar_service/detection.h"
#include "zelvar_service/hit_resolution.h"

namespace zelvar {
namespace {

// The accepted hits of the extended pack in `text`, as "TYPE surface".
std::vector<std::string> found(const std::string& text) {
  HitSources sources;
  sources.regex = detect_regex(text, PatternPack::kExtended);
  std::vector<std::string> out;
  for (const Detection& d : resolve_hits(std::move(sources)))
    out.push_back(d.type + " " + d.surface);
  return out;
}

struct Case {
  const char* text;
  std::vector<std::string> want;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(found(c.text), c.want) << c.text;
}

TEST(ExtendedPatternsTest, Dates) {
  check({
      {"am 7. Februar 2023 unterschrieben", {"DATE 7. Februar 2023"}},
      {"bis zum 3. Juli, dann am 03.Aug. 2021", {"DATE 3. Juli", "DATE 03.Aug. 2021"}},
      {"signed on 8 March 2024 and 5 June", {"DATE 8 March 2024", "DATE 5 June"}},
      {"vom 1.3.24 bis 31.12.25", {"DATE 1.3.24", "DATE 31.12.25"}},
      {"02.04. Lastschrift, Buchung am 3.4. eingegangen", {"DATE 02.04.", "DATE 3.4."}},
      // Near misses: versions, sections, amounts, times, pages, month and
      // year alone, a month inside a longer word.
      {"Version 2.1.12, Ziffer 1.2.24 und Paket 1.2.3.4", {}},
      {"gem\xC3\xA4\xC3\x9F \xC2\xA7 433 Abs. 1 BGB", {}},
      {"Betrag 1.172,60 \xE2\x82\xAC um 14.30 Uhr", {}},
      {"siehe S. 12 und Seite 3.4. unten; Kapitel 1.2. Einleitung", {}},
      {"im M\xC3\xA4rz 2024 und 5 Maier", {}},
  });
}

TEST(ExtendedPatternsTest, PhoneNumbers) {
  check({
      {"Tel. 0711 / 450 23-0", {"PHONE 0711 / 450 23-0"}},
      {"Fax: 040 / 31 77 62-14.", {"PHONE 040 / 31 77 62-14"}},
      {"Zentrale +49 (0)6221 9034-0", {"PHONE +49 (0)6221 9034-0"}},
      {"erreichbar unter (0711) 450230", {"PHONE (0711) 450230"}},
      {"Telefon: 450 23-17", {"PHONE 450 23-17"}},
      // Too few digits for a number, with or without a cue.
      {"Rechnung 030/2024, Tel. 12, Anteil 0,5 / 100", {}},
  });
}

TEST(ExtendedPatternsTest, IbansAccountsAndCards) {
  check({
      {"IBAN GB29 NWBK 6016 1331 9268 19 EUR", {"IBAN GB29 NWBK 6016 1331 9268 19"}},
      {"NL91ABNA0417164300", {"IBAN NL91ABNA0417164300"}},
      {"IBAN GB29NWBK60161331926819.", {"IBAN GB29NWBK60161331926819"}},
      {"Kontonummer 1234567890", {"ACCOUNT 1234567890"}},
      {"Kto.-Nr.: 123 4567 89 bei", {"ACCOUNT 123 4567 89"}},
      {"Darlehenskonto 6003 1147 52", {"ACCOUNT 6003 1147 52"}},
      {"BLZ 500 105 17", {"ACCOUNT 500 105 17"}},
      {"Karte 4917 61XX XXXX 0394 und 4111 1111 1111 1111",
       {"ACCOUNT 4917 61XX XXXX 0394", "ACCOUNT 4111 1111 1111 1111"}},
      // Wrong check digits, a statement number, a short number.
      {"NL92ABNA0417164300, 4111 1111 1111 1112", {}},
      {"Kontoauszug Nr. 4/2024, Konto 12", {}},
  });
}

TEST(ExtendedPatternsTest, IdentifiersAfterCueWords) {
  check({
      {"Kundennummer: K-2023-0417", {"ID K-2023-0417"}},
      {"Vertrags-Nr. 12 345 678 vom", {"ID 12 345 678"}},
      {"Versicherungsschein-Nr.: KV-4471-2093", {"ID KV-4471-2093"}},
      {"Rechnungsnummer RE-2023-0417 vom", {"ID RE-2023-0417"}},
      {"Schadennummer 7745-12-9", {"ID 7745-12-9"}},
      {"Mandanten-Nr. 10442, Personalnummer 004711", {"ID 10442", "ID 004711"}},
      {"Z\xC3\xA4hlernummer 1ESY1160543216; Chip-Nr. 276098106012345",
       {"ID 1ESY1160543216", "ID 276098106012345"}},
      {"Steuernummer 21 815 08150", {"ID 21 815 08150"}},
      {"Unser Zeichen: MK/ab 2023-114", {"ID MK/ab 2023-114"}},
      {"Unser Zeichen: 118/24 BR/kl.", {"ID 118/24 BR/kl"}},
      {"Az.: Re-4471/23", {"ID Re-4471/23"}},
      {"Rechnung Nr. 2023-0815", {"ID 2023-0815"}},
      {"Betriebsnummer 12345678, Tgb.-Nr. 4711/23, UELN 276009810234567",
       {"ID 12345678", "ID 4711/23", "ID 276009810234567"}},
      // A cue word without a number, a number without a cue word.
      {"Ihre Kundennummer finden Sie oben; Wohnung Nr. 14 im 3. Obergeschoss", {}},
      // The words that lead a number before "Nr." do so before a colon; an
      // amount after them is none.
      {"Vorgang: 2023-11872, Kunde: 10023344", {"ID 2023-11872", "ID 10023344"}},
      {"Rechnung: 1.172,60 EUR, Vertrag: 12 Monate", {}},
      // A lone letter between the groups of a social-insurance number.
      {"Versicherungsnummer 65 170839 J 003 laut Ausweis", {"ID 65 170839 J 003"}},
      // A number sign between cue and value; references ("Mandatsref.");
      // the payment reference of a transfer; a plural cue before a list.
      {"Ticketnummer #48213 und Vorgangsnummer: #A-7731", {"ID 48213", "ID A-7731"}},
      {"Mandatsref. MEW-48822731, Verwendungszweck SWI-4471093.",
       {"ID MEW-48822731", "ID SWI-4471093"}},
      {"Identifikationsnummern: 61 524 890 173 (Ehemann)", {"ID 61 524 890 173"}},
      {"Verwendungszweck: Miete Mai", {}},
  });
}

// Compounds in "-nummer" and "-Nr." that no cue word lists name an
// identifier too, except those that name a house, a page, a margin note, a
// version, a telephone or an account; "Nummer" alone and words that merely
// end in "ummer" are no cue.
TEST(ExtendedPatternsTest, IdentifiersAfterCompoundCues) {
  check({
      {"Patientennummer 778812, Sendungsnummer: 00340434161234567890",
       {"ID 778812", "ID 00340434161234567890"}},
      {"Transaktionsnummer TRX-99188273 und IK-Nummer 109519005",
       {"ID TRX-99188273", "ID 109519005"}},
      {"Lieferschein-Nr. LS-88123 vom Lager", {"ID LS-88123"}},
      {"Kreditvertrag Nr. 4471182 und Schaden-Nr.: 2023 / 44718",
       {"ID 4471182", "ID 2023 / 44718"}},
      {"Ref.: 2023-KL-0041, Vorg.-Nr. 2023/4471", {"ID 2023-KL-0041", "ID 2023/4471"}},
      // Parts of texts and places are numbered too; an "Nr." after a number
      // or a lower-case word leads no identifier.
      {"Anlage Nr. 114, Haus Nr. 12a, Abs. 1 Nr. 234 und die Nr. 4711", {}},
      {"Hausnummer 12a, Randnummer 1234, Seitennummer 312, Versionsnummer 2.1.0", {}},
      {"Zeilennummer 120 und die Nummer 4711 sowie Kummer 2023", {}},
      // A noun before "Nummer"; a number sign; values with a court's or
      // notary's letter, with dots and slashes.
      {"Urkundenrolle Nummer 1122/2024 H\nKaufvertrag", {"ID 1122/2024 H"}},
      {"Sendungsnummer: #7731-2290, Vorgangs-Nr. AB/12/3456, Belegnummer 2023.0815.77",
       {"ID 7731-2290", "ID AB/12/3456", "ID 2023.0815.77"}},
      // "Nummer" or "Nr." with no noun before it: a code, or six digits.
      {"mit der Nummer L8H3KR1T5 und die Nummer WMZ 7 4415 0923",
       {"ID L8H3KR1T5", "ID WMZ 7 4415 0923"}},
      {"unter der Nr. 20230815", {"ID 20230815"}},
      {"Nummer 3 der Liste, Nr. 12 und Punkt Nr. 5; die Nr. 2023 gilt", {}},
      // Compounds that end in "konto", with "-nummer" or "-Nr." or without,
      // name an account.
      {"Vertragskontonummer 4711 0815 und Mietkautionskonto-Nr. 4400 1827 63",
       {"ACCOUNT 4711 0815", "ACCOUNT 4400 1827 63"}},
      {"Abschlag Vertragskonto 2200 4471 9", {"ACCOUNT 2200 4471 9"}},
      {"Kontoauszug Nr. 4/2024, Kontostand 1.234,56 EUR, Unterkonto 12", {}},
      // Numbers of no one: versions, statutes, pages, amounts, times, items.
      {"Version 2.4.1, \xC2\xA7 433 Abs. 1 Nr. 3 BGB, S. 14, 1.172,60 \xE2\x82\xAC um 14.30 Uhr",
       {}},
  });
}

TEST(ExtendedPatternsTest, IdentifiersByShapeAndChecksum) {
  check({
      {"St.-Nr. 143/221/50827", {"ID 143/221/50827"}},
      {"Steuer-ID 86095742719 und 12 345 678 911", {"ID 86095742719", "ID 12 345 678 911"}},
      // Under a heading that names them, numbers printed as tax
      // identification numbers are ones even with a wrong check digit.
      {"Steuerliche Identifikationsnummern der Beteiligten:\nAnna Berg: 58 204 711 936\n"
       "Jonas Berg: 12 630 855 047",
       {"ID 58 204 711 936", "ID 12 630 855 047"}},
      {"Der Wert betrug 58 204 711 936 Euro", {}},
      {"USt-IdNr. DE 812 345 678, ATU12345678", {"ID DE 812 345 678", "ID ATU12345678"}},
      {"RV-Nummer 65 170839 J 004, AHV 756.1234.5678.97",
       {"ID 65 170839 J 004", "ID 756.1234.5678.97"}},
      {"Aktenzeichen KV-4471-2093 und LG 2023/0417", {"ID KV-4471-2093", "ID LG 2023/0417"}},
      {"Kennzeichen KA-RT 512 und M-AB 123E", {"ID KA-RT 512", "ID M-AB 123E"}},
      {"FIN WVWZZZ1JZXW000001, 1M8GDM9AXKP042788",
       {"ID WVWZZZ1JZXW000001", "ID 1M8GDM9AXKP042788"}},
      {"Fahrzeug WBA3A5C50DF123456", {"ID WBA3A5C50DF123456"}},
      {"VR 4711 und GnR 17", {"ID VR 4711", "ID GnR 17"}},
      {"Kindergeldnummer 115FK402309, Gl\xC3\xA4ubiger-ID DE98ZZZ09999999999",
       {"ID 115FK402309", "ID DE98ZZZ09999999999"}},
      {"Tagebuchnummer BY8221-102917-24/1", {"ID BY8221-102917-24/1"}},
      {"Grundbuch Blatt 2417, Flurst\xC3\xBC"
       "ck 312/5",
       {"ID 2417", "ID 312/5"}},
      {"VIII ZR 123/20 und 2 BvR 1234/20", {"CASE_ID VIII ZR 123/20", "CASE_ID 2 BvR 1234/20"}},
      // Wrong check digits (tax id, VIN), a repeated digit too often, near
      // misses of codes and plates.
      {"86095742718, 11111111116, A1B2C3D4E5F6A7B8C", {}},
      {"ISO 9001-2015, CVE-2021-44228, DIN-A4, UTF-8, COVID-19, Anlage K 1, auf Blatt 2", {}},
  });
}

TEST(ExtendedPatternsTest, FillsOnlyWhatTheNineRowsLeave) {
  check({
      // The register number keeps the nine rows' span; the court suffix
      // becomes a hit of its own.
      {"HRB 20817 FL", {"ID HRB 20817", "ID FL"}},
      {"HRB 128 774", {"ID HRB 128", "ID 774"}},
      {"Amtsgericht Potsdam, HRB 27744 P)", {"ID HRB 27744", "ID P"}},
      // A nine-row phone shape inside a cued identifier: the rest is kept,
      // down to the last number after a slash.
      {"Tagebuch-Nr. BY8221-002917-24/1", {"ID BY8221", "PHONE 002917-24", "ID 1"}},
      // The nine rows' "ID" stays; the rest of the dunning number is added
      // (the nine rows' phone shape in it starts inside their "ID" and is
      // dropped, so it claims nothing).
      {"Mahnbescheid 24-0387615-0-4", {"ID 24-0387615", "CASE_ID 0-4"}},
      // An ISO date has the nine rows' account shape, and stays an account.
      {"Stichtag 2024-03-14.", {"ACCOUNT 2024-03-14"}},
      // Identical to a nine-row phone hit: that hit, with its confidence.
      {"Tel. 0221 4000123", {"PHONE 0221 4000123"}},
      // The nine rows give "DE812345678" as an IBAN shape; it stays one.
      {"USt-IdNr. DE812345678", {"IBAN DE812345678"}},
      // A phone shape that runs one digit past an IBAN leaves no stray "3".
      {"DE56 1913 4768 0360 1444 58 3.118,22", {"IBAN DE56 1913 4768 0360 1444 58"}},
      // A nine-row phone shape inside a foreign IBAN cuts it in two.
      {"NL91 ABNA 0417 1643 00", {"IBAN NL91 ABNA", "PHONE 0417 1643 00"}},
  });
  const std::vector<Detection> hits = detect_regex("Tel. 0221 4000123", PatternPack::kExtended);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].confidence, 0.85);
}

// Long runs that a search could rescan from every position, and arbitrary
// well-formed text: each call ends, and every hit is a span of the text.
TEST(ExtendedPatternsTest, HostileInputsEnd) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::vector<std::string> texts = {
      "0711 " + std::string(200000, '1'),
      "Kundennummer " + repeat("A-", 100000) + "1",
      repeat("Kundennummer 1 ", 20000),
      repeat("Tel. 0 ", 30000),
      "Konto " + repeat("1 ", 100000),
      repeat("+49 (0)", 30000),
      repeat("12.", 100000),
      repeat("NL91 ", 50000),
      repeat("HRB 1 ", 50000),
      repeat("7. ", 100000) + "Mai",
      std::string(200000, 'Z'),
  };
  for (const std::string& text : texts) {
    for (const Detection& d : detect_regex(text, PatternPack::kExtended)) {
      ASSERT_LT(d.start, d.end);
      ASSERT_FALSE(d.surface.empty());
    }
  }
}

TEST(ExtendedPatternsTest, RowsAreWellFormed) {
  const std::vector<std::string> types = {"DATE", "PHONE", "ID", "ACCOUNT", "IBAN", "CASE_ID"};
  for (const ExtendedRow& row : EXTENDED_PATTERNS()) {
    EXPECT_NE(std::find(types.begin(), types.end(), row.type), types.end()) << row.name;
    EXPECT_GT(row.confidence, 0.0) << row.name;
    EXPECT_LE(row.confidence, 1.0) << row.name;
  }
  init_extended_patterns();  // every row compiles, or this throws
}

TEST(PatternPackTest, SelectionAndDefault) {
  EXPECT_EQ(pattern_pack(), PatternPack::kDefault);
  EXPECT_EQ(parse_pattern_pack("default"), PatternPack::kDefault);
  EXPECT_EQ(parse_pattern_pack("extended"), PatternPack::kExtended);
  for (const char* bad : {"", "Extended", "extended ", "all", "9"}) {
    EXPECT_EQ(parse_pattern_pack(bad), std::nullopt) << bad;
  }
  const std::string text = "am 7. Februar 2023";
  EXPECT_TRUE(detect_regex(text).empty());
  set_pattern_pack(PatternPack::kExtended);
  EXPECT_EQ(detect_regex(text).size(), 1u);
  set_pattern_pack(PatternPack::kDefault);
  EXPECT_TRUE(detect_regex(text).empty());
}

}  // namespace
}  // namespace zelvar
