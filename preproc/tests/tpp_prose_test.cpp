// Numbers, dates, times, money, titles and initialisms as each language's
// preprocessor reads them, and where its sentences end: the real modules,
// driven by the engine's core as an engine drives them.
#include <random>
#include <string>
#include <vector>

#include "engine_host.h"
#include "preproc/tpp_readings.h"
#include "textcode/cp1252.h"

using tpptest::Unit;

namespace {

// The letters of code page 437 above 0x7F that the modules write.
constexpr char16_t kCp437High[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20A7, 0x192,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB};

// The module's text (code page 437 letters) as UTF-8, blanks run together.
// The German module writes the sharp s at its code page 437 code; the
// Spanish one leaves its accented letters in Windows-1252, 0xE1 among them.
std::string Utf8Of(const std::string& unit, bool sharpS) {
    // Collapses blanks as it goes: a blank is skipped when nothing has been written yet or the
    // last character written is already a blank. For example, "  a  b " comes out as "a b" once
    // the loop below drops the single trailing blank.
    std::string out;
    // The bytes are taken as unsigned char so that bytes from 0x80 up compare above 0x80 and give
    // an index from 0 to 127 into the table; with a signed char they would go negative.
    for (unsigned char c : unit) {
        // Only the space character is collapsed here. Tabs or other separators pass through
        // unchanged, so an expected reading must match whatever the module writes for them.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        // Bytes below 0x80 become the code point of the same value. Bytes from 0x80 up are looked
        // up in the table. Only the first 48 entries are listed, so from index 48 on, and at any
        // zero entry, the byte itself is kept as a code point. For example, 0x81 takes the table
        // entry at index 1, while 0xF0 (index 0x70) stays U+00F0.
        char16_t u = c >= 0x80 && kCp437High[c - 0x80] ? kCp437High[c - 0x80] : c;
        // This overrides the table lookup only when the caller asks for it. The same byte
        // therefore reads differently for the German module and for the others, which is why the
        // flag lives on the fixture.
        if (sharpS && c == 0xE1) u = 0xDF;
        // Each code point is appended as its UTF-8 encoding, so the result can be compared
        // directly with the UTF-8 literals in the cases.
        textcode::appendUtf8(out, u);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // This can be empty when the unit held only blanks. The units helper below never calls it for
    // an empty unit.
    return out;
}

// One reading case: a UTF-8 input that must come out as exactly one unit, equal to read. Any input
// here must therefore stay a single sentence after the module has processed it.
struct Case {
    const char* text;  // UTF-8
    const char* read;  // the unit as read, UTF-8
};

// One sentence-end case: an input and the units it must be cut into, in order. The cut helper
// compares the whole list, so both a missing split and an extra split fail the case.
struct Ends {
    const char* text;
    // Each entry is UTF-8 after blank collapsing, as Utf8Of produces. An entry can carry extra
    // blanks only at the places Utf8Of would also keep them.
    std::vector<std::string> units;
};

// Fixture shared by the reading and sentence-end tests. The reading helper and the sentence-end
// helper each load one module and then feed each case's text through units, which converts on the
// way in and on the way back out. gtest builds a fresh fixture for each TEST_F, so sharpS_ starts
// false in every test unless that test sets it.
class Prose : public tpptest::EngineHost {
protected:
    // Passed to Utf8Of for every unit. Only the German reading test sets it, before its cases run,
    // so that the sharp s in expected words such as "dreißig" matches. If it were left false
    // there, that byte would come out as a different letter.
    bool sharpS_ = false;
    // Gets the module's output for one text as UTF-8 units. The text goes in converted to
    // Windows-1252, and each unit comes back through Utf8Of. Units with empty text are dropped, so
    // an empty unit the module emits never shows up in a comparison.
    std::vector<std::string> units(const char* utf8) {
        // The literals in the cases are UTF-8, but the module is fed the Windows-1252 form. The
        // std::string is kept alive for the whole loop because only its c_str() is handed on.
        const std::string text = TppCp1252(utf8);
        std::vector<std::string> out;
        // Uses all, the host method that turns the text into units for the module loaded by the
        // last host call. A host call must therefore come first.
        for (const Unit& u : all(text.c_str()))
            if (!u.text.empty()) out.push_back(Utf8Of(u.text, sharpS_));
        return out;
    }
    // Runs reading cases: every case must give exactly one unit equal to its expected text, so it
    // checks both the reading and that no sentence break is introduced.
    void read(const char* module, const std::vector<Case>& cases) {
        // Loaded once for all the cases, so every case in the list shares the same module
        // instance.
        host(module);
        for (const Case& c : cases) {
            // On a failed expectation, the input sentence is printed along with it, which
            // identifies the case within the long lists.
            SCOPED_TRACE(c.text);
            // The expected value is a one-element vector. A text the module splits into two units
            // fails here even if the words are right.
            EXPECT_EQ(units(c.text), std::vector<std::string>{c.read});
        }
    }
    // Runs sentence-end cases the same way as the reading helper, but compares against the full
    // list of units. This lets a case expect the readings too, as the German "Doktor" and
    // "fünften" ones do.
    void cut(const char* module, const std::vector<Ends>& cases) {
        host(module);
        for (const Ends& c : cases) {
            SCOPED_TRACE(c.text);
            // Both vectors are compared whole: order, count and text. A case that expects no split
            // lists a single unit.
            EXPECT_EQ(units(c.text), c.units);
        }
    }
};

// German readings for letters outside the module's set, counts, years, dates, clock times, money,
// percentages, phone numbers, titles, units, initialisms, mail and web addresses, and ordinals
// with their case. For example, "Am 15. März" expects "fünfzehnten", while "Das Kind ist 3." stays
// the cardinal "drei".
TEST_F(Prose, ReadsGerman) {
    // Set before the read helper runs, because Utf8Of applies the flag to every unit as it is
    // converted.
    sharpS_ = true;
    // Among these cases, "4B" and "4b" both read as "vier beh", while "3:1" and "27:25" read as
    // scores with "zu" and "18:30" as a clock time. "1.250.000" uses periods as thousands
    // separators, whereas "$3.50" treats the period as the decimal point.
    read("VCGEDT10.so",
         {
             // letters the modules do not read, as German readers say them
             {"Señor Núñez fährt nach Ærø.", "Senjor Nunjez fährt nach Ärö."},
             {"Er kauft einen Citroën in Besançon.", "Er kauft einen Citroen in Besanson."},
             {"Žižek liest in Málaga.", "Schischek liest in Malaga."},
             // a number with a capital letter: a class, a house number
             {"Die Klasse 4B fährt mit.", "Die Klasse vier beh fährt mit."},
             {"Es kamen 21 Gäste.", "Es kamen einundzwanzig Gäste."},
             {"Das war 1978.", "Das war neunzehn hundert achtundsiebzig."},
             {"Am 15. März kommt er.", "Am fünfzehnten März kommt er."},
             {"Der 3. Oktober ist frei.", "Der dritte Oktober ist frei."},
             {"Am 15.03.2024 ist Markt.", "Am fünfzehnten März zweitausend vierundzwanzig ist Markt."},
             {"Wir treffen uns um 10:30 Uhr.", "Wir treffen uns um zehn Uhr dreißig."},
             {"Er kommt um 1 Uhr.", "Er kommt um ein Uhr."},
             {"Es kostet 12,50 €.", "Es kostet zwölf Euro fünfzig."},
             {"Es kostet 37,50 Euro.", "Es kostet siebenunddreißig Euro fünfzig."},
             {"Es sind 2,5 Euro und 0,80 Euro.", "Es sind zwei Komma fünf Euro und achtzig Cent."},
             {"Das sind 15 % mehr.", "Das sind fünfzehn Prozent mehr."},
             {"Ruf 030/1234567 an.", "Ruf null drei null, eins zwei drei vier fünf sechs sieben an."},
             {"Dr. Müller kommt.", "Doktor Müller kommt."},
             {"Es sind 100 km bis Nr. 5.", "Es sind hundert Kilometer bis Nummer fünf."},
             {"Die USA und die EU.", "Die uh ess ah und die eh uh."},
             {"Es sind 1.250.000 Einwohner und 3,5 kg.",
              "Es sind eine Million zweihundert fünfzigtausend Einwohner und drei Komma fünf Kilogramm."},
             {"Es gibt 3 Kinder.", "Es gibt drei Kinder."},
             {"Er kam 1989 zurück.", "Er kam neunzehn hundert neunundachtzig zurück."},
             {"Es kostet $3.50 heute.", "Es kostet drei Dollar fünfzig heute."},
             {"Es kostet 4 € heute.", "Es kostet vier Euro heute."},
             {"Ruf +49 30 123456 an.", "Ruf plus neunundvierzig drei null eins zwei drei vier fünf sechs an."},
             {"Hr. Meier kommt.", "Herr Meier kommt."},
             {"Das geht z. B. so.", "Das geht zum Beispiel so."},
             {"Es dauert ca. 40 Minuten.", "Es dauert zirka vierzig Minuten."},
             {"Der ADAC kam, die NATO nicht.", "Der ah deh ah zeh kam, die NATO nicht."},
             {"Er feiert seinen 85. Geburtstag.", "Er feiert seinen fünfundachtzigsten Geburtstag."},
             {"Sie hat einen 2. Platz.", "Sie hat einen zweiten Platz."},
             {"Er wurde 1.", "Er wurde erster."},
             {"Sie wurde 2.", "Sie wurde zweite."},
             {"Das Kind ist 3.", "Das Kind ist drei."},
             {"Oma wurde 80.", "Oma wurde achtzig."},
             {"Es sind 20 °C heute.", "Es sind zwanzig Grad Celsius heute."},
             {"Es sind 20°C heute.", "Es sind zwanzig Grad Celsius heute."},
             {"Er wiegt 80 kg heute.", "Er wiegt achtzig Kilogramm heute."},
             {"Um 7 Uhr geht es los.", "Um sieben Uhr geht es los."},
             {"Schreib an anna.meier@example.de bitte.",
              "Schreib an anna Punkt meier ät example Punkt deh eh bitte."},
             {"Geh auf www.example.com jetzt.", "Geh auf weh weh weh Punkt example Punkt com jetzt."},
             {"Das Buch von J. Schmidt ist gut.", "Das Buch von jott Schmidt ist gut."},
             // a number with a letter: a class, a house number
             {"Die Klasse 4b fährt mit.", "Die Klasse vier beh fährt mit."},
             {"Sie wohnt in Nr. 12a.", "Sie wohnt in Nummer zwölf ah."},
             {"Er kam mit 4 Kindern.", "Er kam mit vier Kindern."},
             // a score, where the numbers are no clock time
             {"Es endete 3:1 heute.", "Es endete drei zu eins heute."},
             {"Sie gewannen 27:25 knapp.", "Sie gewannen siebenundzwanzig zu fünfundzwanzig knapp."},
             {"Es ist 18:30 jetzt.", "Es ist achtzehn Uhr dreißig jetzt."},
         });
}

// Dutch readings. Note "één" for a lone 1 but "eenentwintig" inside 21. Clock times are written as
// "10.30" or "10u30" and dates as "15-03-2024". Initialisms are spelled letter by letter, even
// before a hyphen as in "OCMW-asiel", and metric units are read out in full ("kWh" as
// "kilowattuur").
TEST_F(Prose, ReadsDutch) {
    // "Dhr." at the start of the sentence expects "de heer" in lower case, so the case also fixes
    // that the title's reading is not capitalised.
    read("VCDUBT10.so",
         {
             // letters the modules do not read, as Dutch readers say them
             {"Señor Núñez woont op Ærø bij Øresund.", "Senjor Núnjez woont op Aereu bij Euresund."},
             {"Hij rijdt een Citroën naar Besançon.", "Hij rijdt een Citroën naar Besanson."},
             {"Žižek woont in Göteborg.", "Zizek woont in Göteborg."},
             // a number with a capital letter: a class, a house number
             {"Klas 12A gaat mee.", "Klas twaalf aa gaat mee."},
             {"Er waren 17 mensen.", "Er waren zeventien mensen."},
             {"Er zijn 21 kinderen en 1 man.", "Er zijn eenentwintig kinderen en één man."},
             {"Dat was in 1978.", "Dat was in negentien achtenzeventig."},
             {"Het begint om 10.30 uur.", "Het begint om tien uur dertig."},
             {"Het is 15-03-2024.", "Het is vijftien maart tweeduizend vierentwintig."},
             {"Het is de 2e keer.", "Het is de tweede keer."},
             {"Het kost € 12,50.", "Het kost twaalf euro vijftig."},
             {"Het kost 18,50 euro nu.", "Het kost achttien euro vijftig nu."},
             {"Je krijgt 25% korting.", "Je krijgt vijfentwintig procent korting."},
             {"Bel 020-1234567 nu.", "Bel nul twee nul, één twee drie vier vijf zes zeven nu."},
             {"Dhr. Jansen woont op nr. 5.", "de heer Jansen woont op nummer vijf."},
             {"Het is 3,5 km ver.", "Het is drie komma vijf kilometer ver."},
             {"Ik reis met de NS.", "Ik reis met de en es."},
             // Initialisms with a vowel that no one reads as a word, and one
             // opening a hyphened compound.
             {"Het OCMW helpt.", "Het oo cee em wee helpt."},
             {"Naar het OCMW-asiel.", "Naar het oo cee em wee asiel."},
             {"De NMBS-trein rijdt.", "De en em bee es trein rijdt."},
             {"Een TV-programma.", "Een tee vee programma."},
             {"Het begint om 10u30.", "Het begint om tien uur dertig."},
             {"Het begint om 9u.", "Het begint om negen uur."},
             {"Hij werd geboren in 1985.", "Hij werd geboren in negentien vijfentachtig."},
             {"Het kost $3.50 nu.", "Het kost drie dollar vijftig nu."},
             {"Neem bv. een appel.", "Neem bijvoorbeeld een appel."},
             {"Het is 20 °C buiten.", "Het is twintig graden Celsius buiten."},
             {"Het weegt 5 kg nu.", "Het weegt vijf kilo nu."},
             {"Er zijn 3 kinderen.", "Er zijn drie kinderen."},
             {"Het boek van J. Peeters is goed.", "Het boek van jee Peeters is goed."},
             {"Het kost 1 euro nu.", "Het kost één euro nu."},
             {"Bel +32 2 123 45 67 nu.", "Bel plus tweeëndertig twee één twee drie vier vijf zes zeven nu."},
             {"Mail naar jan.peeters@example.be nu.", "Mail naar jan punt peeters at example punt bee ee nu."},
             {"Ga naar www.example.be nu.", "Ga naar wee wee wee punt example punt bee ee nu."},
             {"Het boek van prof. De Smet is goed.", "Het boek van professor De Smet is goed."},
             {"De zak van 450 ml is vol.", "De zak van vierhonderd vijftig milliliter is vol."},
             {"Neem 5 cl rum en 2 dl melk.", "Neem vijf centiliter rum en twee deciliter melk."},
             {"Ze halen 4000 kWh per jaar.", "Ze halen vierduizend kilowattuur per jaar."},
             {"Een pil van 500 mg helpt.", "Een pil van vijfhonderd milligram helpt."},
             {"Het bos is 12 ha groot.", "Het bos is twaalf hectare groot."},
         });
}

// French readings. They include the agreement of 21 with "heures" ("une"), the 71, 80 and 91
// forms, "5e" and "1er" as ordinals while "4B" is a class, phone numbers read in pairs of digits,
// and "1 234,56 €" with a blank as the thousands separator.
TEST_F(Prose, ReadsFrench) {
    read("VCFRFT10.so",
         {
             // letters the modules do not read, as French readers say them
             {"Il habite à Ærø près d'Øresund.", "Il habite à Aereu près d'Euresund."},
             {"Il lit Žižek à Århus.", "Il lit Jijek à Arhus."},
             {"Il vit à Großheim.", "Il vit à Grossheim."},
             // a number with a capital letter: a class, a house number (a small e is an ordinal)
             {"La classe 4B part.", "La classe quatre bé part."},
             {"Il habite au 5e étage.", "Il habite au cinquième étage."},
             {"Il arrive à 10 h 30.", "Il arrive à dix heures trente."},
             {"Il part à 10h30.", "Il part à dix heures trente."},
             {"Il part à 21 h.", "Il part à vinte et une heures."},
             {"Le 1er mars est loin.", "Le premier mars est loin."},
             {"Il a 71 ans.", "Il a soixante et onze ans."},
             {"Il a 80 ans et 91 chats.", "Il a quatre-vingts ans et quatre-vingt-onze chats."},
             {"Cela coûte 12,50 €.", "Cela coûte douze euros cinquante."},
             {"Cela coûte 18,50 euros hier.", "Cela coûte dizuite euros cinquante hier."},
             {"M. Dupont arrive.", "monsieur Dupont arrive."},
             {"Mme Martin a 1 chat.", "madame Martin a un chat."},
             {"Il y a 200 chiens.", "Il y a deux cents chiens."},
             {"Une baisse de 15 %.", "Une baisse de quinze pour cent."},
             {"Le 2e étage.", "Le deuxième étage."},
             {"Appelez le 06 12 34 56 78.", "Appelez le zéro six douze trente-quatre cinquante-six soixante-dizuite."},
             {"La SNCF roule.", "La èsse ène cé èffe roule."},
             {"Il est né en 1978.", "Il est né en mille neuf cent soixante-dizuite."},
             {"Il a 24 ans.", "Il a vinte-quatre ans."},
             {"Il a 18 ans.", "Il a dizuite ans."},
             {"Il a 25 ans.", "Il a vinte-cinq ans."},
             {"Il a 21 ans et 88 chats.", "Il a vinte et un ans et quatre-vingt-uite chats."},
             {"Il a 19 ans.", "Il a dizneuf ans."},
             {"Cela coûte 1 234,56 € en tout.", "Cela coûte mille deux cent trente-quatre euros cinquante-six en tout."},
             {"Cela coûte $3.50 ici.", "Cela coûte trois dollars cinquante ici."},
             {"Des pommes, etc. et du pain.", "Des pommes, etcétéra et du pain."},
             {"Des fruits, p. ex. des pommes.", "Des fruits, par exemple des pommes."},
             {"Il fait 20 °C dehors.", "Il fait vingt degrés Celsius dehors."},
             {"Il pèse 5 kg ici.", "Il pèse cinq kilos ici."},
             {"Écrivez à marie.dupont@example.fr demain.",
              "Écrivez à marie point dupont arobase example point èffe èrre demain."},
             {"Allez sur www.example.fr demain.", "Allez sur double vé double vé double vé point example point èffe èrre demain."},
             {"Appelez le +33 6 12 34 56 78.", "Appelez le plus trente-trois six douze trente-quatre cinquante-six soixante-dizuite."},
         });
}

// Italian readings. They include the vowel elision in "ventuno" and "ventotto", "1º" as an
// ordinal, and "0,80 euro" read as cents alone. Titles with endings ("Dott.ssa", "sig.ra") and the
// apostrophe case "l'avv." are covered, and a year is read as one word.
TEST_F(Prose, ReadsItalian) {
    read("VCITIT10.so",
         {
             // letters the modules do not read, as Italian readers say them
             {"Il señor abita a Ærø.", "Il segnor abita a Aero."},
             {"Ho letto Žižek e Nørgaard.", "Ho letto Zizek e Norgaard."},
             {"Il treno per Århus e Ölberg.", "Il treno per Arhus e ölberg."},
             // a number with a capital letter: a class, a house number
             {"La classe 3C parte.", "La classe tre ci parte."},
             {"Arriva alle 10:30.", "Arriva alle dieci e trenta."},
             {"Sono 21 mele.", "Sono ventuno mele."},
             {"Sono 23 pere e 28 fichi.", "Sono ventitré pere e ventotto fichi."},
             {"Il 1º maggio è festa.", "Il primo maggio è festa."},
             {"Il Sig. Rossi paga.", "Il signor Rossi paga."},
             {"La Dott.ssa Bianchi paga.", "La dottoressa Bianchi paga."},
             {"Costa 12,50 €.", "Costa dodici euro e cinquanta."},
             {"Costa 12,50 euro al chilo.", "Costa dodici euro e cinquanta al chilo."},
             {"Costa 0,80 euro.", "Costa ottanta centesimi."},
             {"L'euro sale.", "L'euro sale."},
             {"Ha 1 gatto.", "Ha un gatto."},
             {"Era il 1978.", "Era il millenovecentosettantotto."},
             {"Il 15/03/2024 piove.", "Il quindici marzo duemilaventiquattro piove."},
             {"Sconto del 15%.", "Sconto del quindici per cento."},
             {"Guardo la BBC.", "Guardo la bi bi ci."},
             {"Sono 3,5 km.", "Sono tre virgola cinque chilometri."},
             {"Il dott. Bianchi arriva.", "Il dottor Bianchi arriva."},
             {"Il sig. Rossi arriva.", "Il signor Rossi arriva."},
             {"La sig.ra Rossi arriva.", "La signora Rossi arriva."},
             {"Frutta, ad es. mele.", "Frutta, ad esempio mele."},
             {"Parla l'avv. Neri oggi.", "Parla l'avvocato Neri oggi."},
             {"Chiama lo 06 1234 5678 ora.", "Chiama lo zero sei uno due tre quattro cinque sei sette otto ora."},
             {"Costa $3.50 oggi.", "Costa tre dollari e cinquanta oggi."},
             {"Ci sono 20 °C oggi.", "Ci sono venti gradi Celsius oggi."},
             {"Pesa 5 kg oggi.", "Pesa cinque chili oggi."},
             {"Lo dice G. Verdi oggi.", "Lo dice gi Verdi oggi."},
             {"Sono 21 anni.", "Sono ventuno anni."},
             {"Sono nato nel 1985.", "Sono nato nel millenovecentottantacinque."},
             {"Scrivi a mario.rossi@example.it oggi.",
              "Scrivi a mario punto rossi chiocciola example punto i ti oggi."},
             {"Vai su www.example.it oggi.", "Vai su vu vu vu punto example punto i ti oggi."},
         });
}

// Spanish readings. They include the shortened "veintiún" and "un" before a noun, "cien" against
// "ciento un", and street abbreviations ("C/", "Pza.", "Avda.", "Ctra.", "Pº"). "EE. UU." is read
// as one name even though it holds a blank and two periods.
TEST_F(Prose, ReadsSpanish) {
    read("VCSPET10.so",
         {
             // letters the modules do not read, as Spanish readers say them
             {"El señor vive en Besançon.", "El señor vive en Besanson."},
             {"Compró un Citroën en Ærø.", "Compró un Citroen en Aero."},
             {"Leyó a Žižek en Göteborg.", "Leyó a Zizek en Goteborg."},
             // a number with a capital letter: a class, a house number
             {"El aula 2F está abierta.", "El aula dos efe está abierta."},
             {"Llega a las 10:30.", "Llega a las diez y treinta."},
             {"Cierra a las 21 h y abre a las 9 h.", "Cierra a las veintiuna y abre a las nueve."},
             {"Vive en la C/ Mayor, en la Pza. de España y en la Avda. de Roma.",
              "Vive en la calle Mayor, en la plaza de España y en la avenida de Roma."},
             {"Va por la Ctra. de Toledo al Pº del Prado.", "Va por la carretera de Toledo al paseo del Prado."},
             {"El Sr. García paga.", "El señor García paga."},
             {"La Sra. López paga.", "La señora López paga."},
             {"Tiene 21 años.", "Tiene veintiún años."},
             {"Son 100 perros y 101 gatos.", "Son cien perros y ciento un gatos."},
             {"Cuesta 12,50 €.", "Cuesta doce euros con cincuenta."},
             {"Cuesta 18,50 euros hoy.", "Cuesta dieciocho euros con cincuenta hoy."},
             {"Es la 3ª vez.", "Es la tercera vez."},
             {"El 1 de mayo.", "El uno de mayo."},
             {"El 15/03/2024 llueve.", "El quince de marzo de dos mil veinticuatro llueve."},
             {"Es el 15 %.", "Es el quince por ciento."},
             {"Habla el PP.", "Habla el pe pe."},
             {"Son 1.000.000 de votos.", "Son un millón de votos."},
             {"Cumple 21 años hoy.", "Cumple veintiún años hoy."},
             {"Cumple 31 años hoy.", "Cumple treinta y un años hoy."},
             {"Hace 20 °C hoy.", "Hace veinte grados Celsius hoy."},
             {"Llama al 912 345 678 hoy.", "Llama al novecientos doce trescientos cuarenta y cinco seiscientos setenta y ocho hoy."},
             {"Llama al +34 912 345 678 hoy.",
              "Llama al más treinta y cuatro novecientos doce trescientos cuarenta y cinco seiscientos setenta y ocho hoy."},
             {"Cuesta $3.50 hoy.", "Cuesta tres dólares con cincuenta hoy."},
             {"Frutas, p. ej. manzanas.", "Frutas, por ejemplo manzanas."},
             {"Frutas, por ej. peras.", "Frutas, por ejemplo peras."},
             {"Vive en EE. UU. desde 1990.", "Vive en Estados Unidos desde mil novecientos noventa."},
             {"Pesa 5 kg hoy.", "Pesa cinco kilos hoy."},
             {"Llega a las 9:05 hoy.", "Llega a las nueve y cinco hoy."},
             {"Lo dijo J. García ayer.", "Lo dijo jota García ayer."},
             {"Cuesta 1 € hoy.", "Cuesta un euro hoy."},
             {"Escribe a ana.garcia@example.es hoy.", "Escribe a ana punto garcia arroba example punto e ese hoy."},
             {"Entra en www.example.es hoy.", "Entra en uve doble uve doble uve doble punto example punto e ese hoy."},
         });
}

// Swedish readings. They include kronor and öre, the ordinal ending ":e", and "kl." before a time.
// Abbreviations with internal periods ("t.ex.", "p.g.a.", "fr.o.m.") are read, as are the
// unpunctuated "pga". Lower-case initialisms such as "sms" and "pdf" are spelled out, and phone
// groups are read as pairs ("45" as "fyrtiofem").
TEST_F(Prose, ReadsSwedish) {
    read("VCSWST10.so",
         {
             // letters the modules do not read, as Swedish readers say them
             {"Señor Núñez bor på Ærø vid Øresund.", "Senjor Nunjez bor på Ärö vid Öresund."},
             {"Hon köpte en Citroën i Besançon.", "Hon köpte en Citroen i Besanson."},
             {"Han läste Žižek i Málaga.", "Han läste Zizek i Malaga."},
             {"De for till Þórshöfn.", "De for till Torshöfn."},
             // a number with a capital letter: a class, a house number
             {"Klass 4B sjöng.", "Klass fyra be sjöng."},
             {"Hon bor på 12A.", "Hon bor på tolv a."},
             {"Vi ses kl. 10.30 i dag.", "Vi ses klockan tio och trettio i dag."},
             {"Det kom 18 personer.", "Det kom arton personer."},
             {"Det kostar 12,50 kr.", "Det kostar tolv kronor och femtio öre."},
             {"Det kostar 100 kr.", "Det kostar hundra kronor."},
             {"Det kostar 19,90 kronor nu.", "Det kostar nitton kronor och nittio öre nu."},
             {"Det är 2,5 kronor.", "Det är två komma fem kronor."},
             {"Det var den 15 mars 1978.", "Det var den femtonde mars nitton hundra sjuttioåtta."},
             {"Det är 3:e gången.", "Det är tredje gången."},
             {"Hr. Svensson bor här.", "herr Svensson bor här."},
             {"Jag reser med SK och SJ.", "Jag reser med ess kå och ess ji."},
             {"Det är 25 % rabatt.", "Det är tjugofem procent rabatt."},
             {"Ring 08-123 45 67.", "Ring noll åtta, ett två tre fyrtiofem sextiosju."},
             {"Det är 21 barn och 1 man.", "Det är tjugoett barn och en man."},
             {"Det blev 2 000 000.", "Det blev två miljoner."},
             {"Han föddes 1985.", "Han föddes nitton hundra åttiofem."},
             {"Det kostar $3.50 nu.", "Det kostar tre dollar och femtio cent nu."},
             {"Det är 20 °C ute.", "Det är tjugo grader Celsius ute."},
             {"Den väger 5 kg nu.", "Den väger fem kilo nu."},
             {"Frukt, dvs. äpplen.", "Frukt, det vill säga äpplen."},
             {"Hr Svensson bor här.", "herr Svensson bor här."},
             {"Boken av J. Andersson är bra.", "Boken av ji Andersson är bra."},
             {"Vi ses 14:15 i dag.", "Vi ses fjorton och femton i dag."},
             {"Vi såg matchen på tv i går.", "Vi såg matchen på teve i går."},
             {"Det kostar 5 € nu.", "Det kostar fem euro nu."},
             {"Ring +46 8 123 45 67 nu.", "Ring plus fyrtiosex åtta ett två tre fyrtiofem sextiosju nu."},
             {"Ta t.ex. ett äpple.", "Ta till exempel ett äpple."},
             {"Det blev sent p.g.a. dimma.", "Det blev sent på grund av dimma."},
             {"Det blev sent pga snö.", "Det blev sent på grund av snö."},
             {"Stängt t.o.m. fredag.", "Stängt till och med fredag."},
             {"Öppet fr.o.m. maj.", "Öppet från och med maj."},
             {"Äpplen, päron m.fl. sorter.", "Äpplen, päron med flera sorter."},
             {"Pris inkl. moms nu.", "Pris inklusive moms nu."},
             {"De skrev ett sms i går.", "De skrev ett ess em ess i går."},
             {"Spara den som pdf nu.", "Spara den som pe de eff nu."},
             {"Det tog 3 tim i går.", "Det tog tre timmar i går."},
             {"Skriv till anna.berg@example.se nu.", "Skriv till anna punkt berg snabel a example punkt ess e nu."},
             {"Gå till www.example.se nu.", "Gå till dubbel-ve dubbel-ve dubbel-ve punkt example punkt ess e nu."},
         });
}

// Text already made of words, text in spell mode and phonetic text are not
// read again; numbers are read in a sentence of words around them.
// A ruler's Roman numeral after the name, a century, a simple fraction,
// other numbers over numbers and thousands parted by blanks, as each
// language says them; a lone "I" and a numeral after a plain word stay as
// written.
TEST_F(Prose, ReadsGermanNumeralsFractionsAndGroupedThousands) {
    // German Roman numerals take their case from the word before the name: "unter" and "von" give
    // "dem", "für" gives "den", and otherwise the form is "der". "Anna I" after "Ich und", and
    // "Teil II", are not read as ruler ordinals. Fractions agree with their noun, and "1 000 000"
    // with blanks reads as one number.
    read("VCGEDT10.so",
         {
             {"Ludwig XIV baute viel.", "Ludwig der vierzehnte baute viel."},
             {"Karl XII war König.", "Karl der zwölfte war König."},
             // The case the word before the name (or before a title) asks for.
             {"Er lebte unter Kaiser Wilhelm II. in Berlin.", "Er lebte unter Kaiser Wilhelm dem zweiten in Berlin."},
             {"Das Bett stammt von Ludwig XIV. selbst.", "Das Bett stammt von Ludwig dem vierzehnten selbst."},
             {"Es war für Karl V. gebaut.", "Es war für Karl den fünften gebaut."},
             {"Hier schlief Napoleon I. eine Nacht.", "Hier schlief Napoleon der erste eine Nacht."},
             {"Karl V. war Kaiser.", "Karl der fünfte war Kaiser."},
             {"Ich und Anna I kamen.", "Ich und Anna I kamen."},
             // An ordinal after a possessive in the dative takes -en.
             {"Zu meinem 40. Geburtstag kam sie.", "Zu meinem vierzigsten Geburtstag kam sie."},
             {"Mit deinem 2. Versuch ging es.", "Mit deinem zweiten Versuch ging es."},
             {"Im XIX Jahrhundert gab es Kohle.", "Im neunzehnten Jahrhundert gab es Kohle."},
             {"Lies Teil II zuerst.", "Lies Teil zwei zuerst."},
             // A half before its noun agrees with it, in the case a preposition gives.
             {"Es bleibt 1/2 Liter Milch.", "Es bleibt ein halber Liter Milch."},
             {"Mit 1/2 Liter Milch geht es.", "Mit einem halben Liter Milch geht es."},
             {"Es fehlen 3/4 davon.", "Es fehlen drei Viertel davon."},
             {"Es dauert 1 1/2 Stunden.", "Es dauert eineinhalb Stunden."},
             {"Es dauert 2 3/4 Stunden.", "Es dauert zweidreiviertel Stunden."},
             {"Es sind 1 000 000 Leute.", "Es sind eine Million Leute."},
         });
}

// Dutch numerals and fractions. "2 1/2" is joined into "tweeënhalf", while "2 3/4" stays separate
// words, and the blank-grouped million uses "één".
TEST_F(Prose, ReadsDutchNumeralsFractionsAndGroupedThousands) {
    read("VCDUBT10.so",
         {
             {"Willem II was koning.", "Willem de tweede was koning."},
             {"In de XIXe eeuw was het koud.", "In de negentiende eeuw was het koud."},
             {"Neem 1/2 liter melk.", "Neem een halve liter melk."},
             {"Het duurt 2 1/2 uur.", "Het duurt tweeënhalf uur."},
             {"Het duurt 2 3/4 uur.", "Het duurt twee en drie kwart uur."},
             {"Er zijn 1 000 000 mensen.", "Er zijn één miljoen mensen."},
         });
}

// French. A ruler's numeral reads as a cardinal ("Louis quatorze"), except "Ier". The typographic
// apostrophe in "d’Henri" comes out as a plain one. "d'eux IV" and "Louis I" are left as written,
// and "7/3" with "1/20" are read with "sur", not as fractions.
TEST_F(Prose, ReadsFrenchNumeralsFractionsAndGroupedThousands) {
    read("VCFRFT10.so",
         {
             {"Louis XIV a régné.", "Louis quatorze a régné."},
             {"Le pont date d'Henri IV.", "Le pont date d'Henri quatre."},
             {"On part à 21 h.", "On part à vinte et une heures."},
             {"On part vers 21 heures.", "On part vers vinte et une heures."},
             {"On part à 1 h.", "On part à une heure."},
             {"On part à 20 h.", "On part à vingt heures."},
             {"Le règne d’Henri IV fut long.", "Le règne d'Henri quatre fut long."},
             {"Il parle d'eux IV fois.", "Il parle d'eux IV fois."},
             {"François Ier a régné.", "François premier a régné."},
             {"Jean-Paul II est venu.", "Jean-Paul deux est venu."},
             {"Au XXIe siècle tout change.", "Au vinte et unième siècle tout change."},
             {"Au XIXe siècle on marchait.", "Au dizneuvième siècle on marchait."},
             {"Lisez le tome II demain.", "Lisez le tome deux demain."},
             {"Ajoutez 1/2 litre de lait.", "Ajoutez un demi litre de lait."},
             {"Il reste 2/3 du gâteau.", "Il reste deux tiers du gâteau."},
             {"Il faut 1 1/2 litre.", "Il faut un litre et demi."},
             {"Il faut 2 3/4 heures et 3 1/4 jours.", "Il faut deux heures et trois quarts et trois jours et quart."},
             {"Il y a 1 000 000 habitants.", "Il y a un million habitants."},
             {"Le score est 7/3 et 1/20.", "Le score est sept sur trois et un sur vingt."},
             {"Le roi Louis I pleure.", "Le roi Louis I pleure."},
             {"Il a vu XIV fois.", "Il a vu XIV fois."},
         });
}

// Italian ruler and century numerals read as ordinals, whether they come before or after "secolo".
// "2 1/2 ore" moves the half after the noun ("due ore e mezza").
TEST_F(Prose, ReadsItalianNumeralsFractionsAndGroupedThousands) {
    read("VCITIT10.so",
         {
             {"Luigi XIV fu re.", "Luigi quattordicesimo fu re."},
             {"Giovanni Paolo II venne.", "Giovanni Paolo secondo venne."},
             {"Il ritratto d'Enrico VIII è famoso.", "Il ritratto d'Enrico ottavo è famoso."},
             {"Nel XIX secolo era povera.", "Nel diciannovesimo secolo era povera."},
             {"Nel secolo XX cambiò.", "Nel secolo ventesimo cambiò."},
             {"Aggiungi 1/2 litro di latte.", "Aggiungi mezzo litro di latte."},
             {"Mancano 3/4 del lavoro.", "Mancano tre quarti del lavoro."},
             {"Ci vogliono 2 1/2 ore.", "Ci vogliono due ore e mezza."},
             {"Ci vogliono 2 3/4 ore.", "Ci vogliono due ore e tre quarti."},
             {"Ci sono 1 000 000 di persone.", "Ci sono un milione di persone."},
         });
}

// Spanish reads rulers' numerals as ordinals up to a point ("segundo") and as cardinals beyond it
// ("trece"), and the same holds for centuries. "7/3" reads with "entre", and "1/2" after a comma
// stands alone as "un medio".
TEST_F(Prose, ReadsSpanishNumeralsFractionsAndGroupedThousands) {
    read("VCSPET10.so",
         {
             {"Felipe II fue rey.", "Felipe segundo fue rey."},
             {"Alfonso XIII fue rey.", "Alfonso trece fue rey."},
             {"En el siglo XIX había minas.", "En el siglo diecinueve había minas."},
             {"En el siglo V había minas.", "En el siglo quinto había minas."},
             {"Añade 1/2 litro de leche.", "Añade medio litro de leche."},
             {"Mide 1 1/2 metros.", "Mide un metro y medio."},
             {"Tardó 2 3/4 horas y 3 1/4 más.", "Tardó dos horas y tres cuartos y tres y cuarto más."},
             {"Son 2, 1/2 y 7 9/3.", "Son dos, un medio y siete nueve entre tres."},
             {"Hay 1 000 000 de personas.", "Hay un millón de personas."},
             {"Ganó 7/3 ayer.", "Ganó siete entre tres ayer."},
         });
}

// Swedish ruler ordinals, fractions, and "den 1/2" read as a date. Years with "-tal" form one
// word, while "1990-1995" is a range with "till". Colon endings attach to initialisms ("sms:et",
// "SVT:s"), and a code of capitals plus a number is read letter then number ("TV4").
TEST_F(Prose, ReadsSwedishNumeralsFractionsAndGroupedThousands) {
    read("VCSWST10.so",
         {
             {"Karl XII var kung.", "Karl den tolfte var kung."},
             {"Ta 1/2 liter mjölk.", "Ta en halv liter mjölk."},
             {"Det är 2/3 kvar.", "Det är två tredjedelar kvar."},
             {"Det tar 1 1/2 timme.", "Det tar en och en halv timme."},
             {"Det tar 2 3/4 timmar.", "Det tar två och tre fjärdedelar timmar."},
             {"Vi ses den 1/2 igen.", "Vi ses den första februari igen."},
             {"Det bor 1 000 000 här.", "Det bor en miljon här."},
             // A year with -tal is one word: a century or a decade.
             {"Ett slott från 1600-talet.", "Ett slott från sextonhundratalet."},
             {"Musik från 1990-talets början.", "Musik från nittonhundranittiotalets början."},
             {"Nu på 2000-talet.", "Nu på tvåtusentalet."},
             {"Åren 1990-1995 här.", "Åren nitton hundra nittio till nitton hundra nittiofem här."},
             // An ending after a colon joins the reading of an abbreviation or
             // initialism; an ordinal's stays an ordinal.
             {"Jag fick sms:et i går.", "Jag fick ess em esset i går."},
             {"Vi såg det på tv:n i SVT:s nyheter.", "Vi såg det på teven i ess ve tes nyheter."},
             {"Det var den 3:e maj.", "Det var den tredje maj."},
             // A code of capitals and a number: the letters, then the number;
             // initialisms of four letters with a vowel spelled.
             {"Hon lyssnar på P1 och P3.", "Hon lyssnar på pe ett och pe tre."},
             {"Vi tog E4 och sedan E18.", "Vi tog e fyra och sedan e arton."},
             {"Det gick på TV4.", "Det gick på te ve fyra."},
             {"Enligt SMHI blir det regn.", "Enligt ess em hå i blir det regn."},
         });
}

// Text marked for spelling is read out digit by digit, while the same number outside the marked
// span is read as a word. The marker bytes in the expected text are what the module writes around
// the spelled part.
TEST_F(Prose, SpelledTextIsNotRead) {
    host("VCGEDT10.so");
    // The expected side goes through the Windows-1252 conversion but the actual side is UTF-8 from
    // Utf8Of. The two match only because every character in this text is ASCII or a control byte.
    EXPECT_EQ(units("\x1B\\SPELL=ON\\21\x1B\\SPELL=OFF\\ und 21."),
              (std::vector<std::string>{TppCp1252("\x0FS zwei eins \x0FS und einundzwanzig.")}));
}

// Words made of the pieces numbers, dates, money and titles are written
// with, in any order: every reading stays inside its word, in every language.
TEST(ProseReadings, AnyMixOfNumberPiecesIsSafe) {
    // The pieces are digits, separators, currency and unit signs, ordinal endings, titles and
    // single high bytes. Concatenating them at random gives words that start, end or break inside
    // any of the number patterns the tables look for.
    const char* pieces[] = {"1", "12", "0", "999", "2024", ",", ".", ":", "/", "-", "+", "%", "h", "Uhr", "kr",
                            "\x80", "$", "(", ")", "\"", "e", "er", "\xBA", "\xAA", ":e", "Dr", "M", "km", "USA",
                            "I", "Sig", "ra", "'", "\x84"};
    // The readings tables are used directly, with no engine or module, so this test runs only the
    // word-reading step for the six languages.
    const TppReadings* langs[] = {&TppReadingsGED(), &TppReadingsDUB(), &TppReadingsFRF(),
                                  &TppReadingsITI(), &TppReadingsSPE(), &TppReadingsSWS()};
    // The fixed seed makes the 2000 rounds the same on every run, so a failing word can be
    // reproduced from the message printed with it.
    std::mt19937 rng(7979);
    for (int round = 0; round < 2000; ++round) {
        // Each round builds 1 to 6 words. The inner loop appends 1 to 5 pieces to each, drawn from
        // the 34 entries of pieces.
        std::vector<std::string> words(1 + rng() % 6);
        for (std::string& w : words)
            for (int i = 1 + static_cast<int>(rng() % 5); i > 0; --i) w += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        // The views point into words, which stays alive and unchanged until the round ends, so
        // they remain valid for all six tables.
        const std::vector<std::string_view> views(words.begin(), words.end());
        for (const TppReadings* l : langs) {
            // One result per word is expected, and a word with no reading gives an empty result.
            const auto readings = TppReadWords(*l, views);
            // ASSERT rather than EXPECT, so that the loop below never indexes past the end of
            // readings if the sizes differ.
            ASSERT_EQ(readings.size(), words.size());
            for (size_t i = 0; i < words.size(); ++i) {
                // A word with no reading has nothing to check. Only the span of a word that was
                // read must fall inside it.
                if (!readings[i]) continue;
                // For example, a word of 7 bytes with a reading from 2 to 5 passes. A reading with
                // begin 5 and end 2, or with end 8, fails, and the word is printed.
                EXPECT_LE(readings[i]->begin, readings[i]->end) << words[i];
                EXPECT_LE(readings[i]->end, words[i].size()) << words[i];
            }
        }
    }
}

// Where sentences end: abbreviations and initialisms, numbered lists,
// ellipses and quotes.
TEST_F(Prose, EnglishSentenceEnds) {
    // English sentence ends with no readings applied. Abbreviations ("p.", "co.", "Co.", "U.S.")
    // end a sentence only when a capitalised word follows that is not part of a name. A quote
    // ending in a period ends the sentence unless a lower-case word follows. List markers "1.)",
    // "1)" and "1." start a new unit, and spaced ellipses end one only when a fourth period
    // follows.
    cut("VCENUT10.so",
        {
            {"Žižek spoke. He left.", {"Zizek spoke.", "He left."}},
            {"Hello World. My name is Jonas.", {"Hello World.", "My name is Jonas."}},
            {"Please turn to p. 55.", {"Please turn to p. 55."}},
            {"Were Jane and co. at the party?", {"Were Jane and co. at the party?"}},
            {"They closed the deal with Pitt, Briggs & Co. It closed yesterday.",
             {"They closed the deal with Pitt, Briggs & Co.", "It closed yesterday."}},
            {"I live in the U.S. How about you?", {"I live in the U.S.", "How about you?"}},
            {"I work for the U.S. Government in Virginia.", {"I work for the U.S. Government in Virginia."}},
            {"We make a good team, you and I. Did you see Albert I. Jones yesterday?",
             {"We make a good team, you and I.", "Did you see Albert I. Jones yesterday?"}},
            {"She turned to him, \"This is great.\" She held the book out.",
             {"She turned to him, \"This is great.\"", "She held the book out."}},
            {"She turned to him, \"This is great.\" she said.", {"She turned to him, \"This is great.\" she said."}},
            {"1.) The first item 2.) The second item", {"1.) The first item", "2.) The second item"}},
            {"1) The first item. 2) The second item.", {"1) The first item.", "2) The second item."}},
            {"1. The first item. 2. The second item.", {"1. The first item.", "2. The second item."}},
            {"I never meant that.... She left the store.", {"I never meant that....", "She left the store."}},
            {"The thing is . . . I didn't mean it.", {"The thing is . . . I didn't mean it."}},
            {"It ends with a period . . . . Next sentence.", {"It ends with a period . . . .", "Next sentence."}},
            {"Hello!! Long time no see.", {"Hello!!", "Long time no see."}},
            {"She arrived on Jan. 3. Then she left.", {"She arrived on Jan. 3.", "Then she left."}},
        });
}

// German sentence ends, where the readings appear in the units. "Es waren 15." ends a sentence
// before a capitalised word, but an ordinal before a month or a noun does not. A Roman numeral
// with a period is an ordinal inside "XIX. Jahrhundert", yet "Ludwig XIV." followed by "Er" ends
// the sentence.
TEST_F(Prose, GermanSentenceEnds) {
    cut("VCGEDT10.so",
        {
            {"Dr. Müller kommt. Er bleibt.", {"Doktor Müller kommt.", "Er bleibt."}},
            {"Wir kommen am 5. Mai an. Dann bleiben wir.", {"Wir kommen am fünften Mai an.", "Dann bleiben wir."}},
            {"Es waren 15. Die Leute gingen.", {"Es waren fünfzehn.", "Die Leute gingen."}},
            {"Er kam aus den USA. Dann ging er.", {"Er kam aus den uh ess ah.", "Dann ging er."}},
            {"Obst usw. Das ist gesund.", {"Obst und so weiter.", "Das ist gesund."}},
            {"Es war kalt . . . Dann kam er.", {"Es war kalt . . . Dann kam er."}},
            {"2) Der erste Punkt 3) Der zweite Punkt", {"zwei) Der erste Punkt", "drei) Der zweite Punkt"}},
            {"Er sagte: „Ich komme.“ Dann ging er.", {"Er sagte: \"Ich komme.\"", "Dann ging er."}},
            {"Das ist z. B. Obst. Dann kam er.", {"Das ist zum Beispiel Obst.", "Dann kam er."}},
            // A Roman numeral with its period is an ordinal, not a sentence end.
            {"Im XIX. Jahrhundert gab es Kohle.", {"Im neunzehnten Jahrhundert gab es Kohle."}},
            {"Das war im XVII. Jahrhundert. Dann kam er.",
             {"Das war im siebzehnten Jahrhundert.", "Dann kam er."}},
            {"Es war Ludwig XIV. Er baute viel.", {"Es war Ludwig der vierzehnte.", "Er baute viel."}},
            {"Ludwig XIV. baute viel.", {"Ludwig der vierzehnte baute viel."}},
            {"Wir wollen Blut spenden. Dann gehen wir.", {"Wir wollen Blut spenden.", "Dann gehen wir."}},
            // After a number and its period a title before a name starts the
            // next sentence; a month or a noun the ordinal qualifies does not.
            {"Tempo 60. Frau Dr. Neumann kommt.", {"Tempo sechzig.", "Frau Doktor Neumann kommt."}},
            {"Es gilt Tempo 40. Herr Meier fährt.", {"Es gilt Tempo vierzig.", "Herr Meier fährt."}},
            {"Es waren 12. Dr. Roth kam.", {"Es waren zwölf.", "Doktor Roth kam."}},
            {"Seine 2. Frau kommt heute.", {"Seine zweite Frau kommt heute."}},
            {"Der 2. Weltkrieg war lang.", {"Der zweite Weltkrieg war lang."}},
            {"Am 3. Mai kommt Frau Neumann.", {"Am dritten Mai kommt Frau Neumann."}},
        });
}

// Dutch sentence ends after titles, "bijv." and "bv.", initialisms, quotes, and list markers,
// whose digits are read ("één)"). "prof." before "De Smet" does not split the sentence even though
// "De" is capitalised.
TEST_F(Prose, DutchSentenceEnds) {
    cut("VCDUBT10.so",
        {
            {"Dhr. Jansen komt. Hij blijft.", {"de heer Jansen komt.", "Hij blijft."}},
            {"Neem bijv. een appel. Het is gezond.", {"Neem bijvoorbeeld een appel.", "Het is gezond."}},
            {"Ik woon in de VS. Het is groot.", {"Ik woon in de vee es.", "Het is groot."}},
            {"Het was koud . . . Toen kwam hij.", {"Het was koud . . . Toen kwam hij."}},
            {"1) De eerste 2) De tweede", {"één) De eerste", "twee) De tweede"}},
            {"Hij zei: \"Ik kom.\" Toen ging hij.", {"Hij zei: \"Ik kom.\"", "Toen ging hij."}},
            {"Het boek van prof. De Smet. De man leest.", {"Het boek van professor De Smet.", "De man leest."}},
            {"Koop fruit, bv. appels. De man leest.", {"Koop fruit, bijvoorbeeld appels.", "De man leest."}},
        });
}

// French sentence ends. "etc." before a capitalised word ends a sentence, while "J.-P." before a
// surname does not and is read letter by letter. "M." does not end a sentence before a name.
TEST_F(Prose, FrenchSentenceEnds) {
    cut("VCFRFT10.so",
        {
            {"M. Dupont arrive. Il reste.", {"monsieur Dupont arrive.", "Il reste."}},
            {"Des pommes, des poires, etc. Elle aime tout.", {"Des pommes, des poires, etcétéra.", "Elle aime tout."}},
            {"Il travaille à la SNCF. Elle aussi.", {"Il travaille à la èsse ène cé èffe.", "Elle aussi."}},
            {"Il faisait froid . . . Puis il est venu.", {"Il faisait froid . . . Puis il est venu."}},
            {"1) Le premier 2) Le second", {"un) Le premier", "deux) Le second"}},
            {"Il dit : \"Je pars.\" Puis il part.", {"Il dit : \"Je pars.\"", "Puis il part."}},
            {"Il lit J.-P. Sartre. Il part.", {"Il lit ji pé Sartre.", "Il part."}},
        });
}

// Italian sentence ends after titles ("Sig.", "ing.", "avv."), "ecc.", initialisms, quotes-free
// ellipses, and list markers. An elided title such as "l'ing." still keeps the name in the same
// sentence.
TEST_F(Prose, ItalianSentenceEnds) {
    cut("VCITIT10.so",
        {
            {"Il Sig. Rossi arriva. Lui resta.", {"Il signor Rossi arriva.", "Lui resta."}},
            {"Mele, pere ecc. Lui mangia tutto.", {"Mele, pere eccetera.", "Lui mangia tutto."}},
            {"Lavora alla BBC. Lei no.", {"Lavora alla bi bi ci.", "Lei no."}},
            {"Faceva freddo . . . Poi arrivò.", {"Faceva freddo . . . Poi arrivò."}},
            {"1) Il primo 2) Il secondo", {"uno) Il primo", "due) Il secondo"}},
            {"Parla l'ing. Neri. Lui resta.", {"Parla l'ingegner Neri.", "Lui resta."}},
            {"Parla l'avv. Neri. Lui resta.", {"Parla l'avvocato Neri.", "Lui resta."}},
        });
}

// Spanish sentence ends. "EE. UU." followed by a lower-case word stays in one sentence and is read
// as a name, and "etc." before a capitalised word ends a sentence.
TEST_F(Prose, SpanishSentenceEnds) {
    cut("VCSPET10.so",
        {
            {"El Sr. García llegó. Él se quedó.", {"El señor García llegó.", "Él se quedó."}},
            {"Manzanas, peras, etc. Ella come todo.", {"Manzanas, peras, etcétera.", "Ella come todo."}},
            {"Trabaja en el PP. Ella no.", {"Trabaja en el pe pe.", "Ella no."}},
            {"Hacía frío . . . Luego llegó.", {"Hacía frío . . . Luego llegó."}},
            {"1) El primero 2) El segundo", {"uno) El primero", "dos) El segundo"}},
            {"Vive en EE. UU. con su hija. Ella no.", {"Vive en Estados Unidos con su hija.", "Ella no."}},
        });
}

// Swedish sentence ends after "Hr.", "osv.", initialisms and list markers. The initial "J." before
// a surname is read as a letter and does not split the sentence.
TEST_F(Prose, SwedishSentenceEnds) {
    cut("VCSWST10.so",
        {
            {"Hr. Svensson kom. Han stannade.", {"herr Svensson kom.", "Han stannade."}},
            {"Äpplen, päron osv. Det är gott.", {"Äpplen, päron och så vidare.", "Det är gott."}},
            {"Han flög med SAS. Det gick bra.", {"Han flög med ess a ess.", "Det gick bra."}},
            {"Det var kallt . . . Sedan kom han.", {"Det var kallt . . . Sedan kom han."}},
            {"1) Den första 2) Den andra", {"ett) Den första", "två) Den andra"}},
            {"Boken av J. Andersson kom. Den är bra.", {"Boken av ji Andersson kom.", "Den är bra."}},
        });
}

}  // namespace
