/*
 * Supplies Slovene texts for Qt's print-dialog, page-setup and file-icon strings. It does this as
 * a translator that installs itself on construction and removes itself on destruction. translate
 * looks the source text up under its context in a fixed two-level table; QPageSize names are
 * handled by replacing a known English prefix. A text with no entry yields an empty string, which
 * Qt treats as untranslated, so the English text is shown.
 */
#include "dialogs/PrintDialogTexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <utility>

namespace ma {

namespace {

using Table = QHash<QString, QHash<QString, QString>>;

// The table is built once, on the first call. Outer keys are Qt class context names; inner keys
// must equal the source text exactly, including line breaks and punctuation. The long keys are
// adjacent string literals that the compiler joins into one text.
const Table& texts() {
    static const Table table = {
        {QStringLiteral("QPlatformTheme"),
         {{"OK", "V redu"}, {"Cancel", "Prekliči"}, {"Close", "Zapri"}, {"Apply", "Uporabi"}}},
        {QStringLiteral("QPrintDialog"),
         {{"Write PDF file", "Zapis v datoteko PDF"},
          {"Automatic", "Samodejno"},
          {"All Pages", "Vse strani"},
          {"Odd Pages", "Lihe strani"},
          {"Even Pages", "Sode strani"},
          {"Left to Right, Top to Bottom", "Od leve proti desni, od zgoraj navzdol"},
          {"Left to Right, Bottom to Top", "Od leve proti desni, od spodaj navzgor"},
          {"Right to Left, Bottom to Top", "Od desne proti levi, od spodaj navzgor"},
          {"Right to Left, Top to Bottom", "Od desne proti levi, od zgoraj navzdol"},
          {"Bottom to Top, Left to Right", "Od spodaj navzgor, od leve proti desni"},
          {"Bottom to Top, Right to Left", "Od spodaj navzgor, od desne proti levi"},
          {"Top to Bottom, Left to Right", "Od zgoraj navzdol, od leve proti desni"},
          {"Top to Bottom, Right to Left", "Od zgoraj navzdol, od desne proti levi"},
          {"Options 'Pages Per Sheet' and 'Page Set' cannot be used together.\nPlease turn one of those "
           "options "
           "off.",
           "Možnosti »Strani na list« in »Nabor strani« ni mogoče uporabiti hkrati.\nIzklopite eno od "
           "njiju."},
          {"Duplex Settings Conflicts", "Nastavitve obojestranskega tiskanja si nasprotujejo"},
          {"Are you sure you want to print even pages?", "Ali res želite natisniti sode strani?"},
          {"Invalid Pages Definition", "Napačno navedene strani"},
          {"%1 does not follow the correct syntax. Please use ',' to separate ranges and pages, '-' to "
           "define "
           "ranges and make sure ranges do not intersect with each other.",
           "%1 ni pravilno zapisano. Strani in obsege ločite z vejico, obseg zapišite z vezajem, obsegi pa "
           "naj "
           "se ne prekrivajo."}}},
        {QStringLiteral("QPrintPropertiesDialog"),
         {{"Printer Properties", "Lastnosti tiskalnika"}, {"Job Options", "Možnosti tiskanja"}}},
        {QStringLiteral("QPrintPropertiesWidget"),
         {{"There are conflicts in some options. Please fix them.",
           "Nekatere možnosti si nasprotujejo. Popravite jih."}}},
        {QStringLiteral("QPrintSettingsOutput"),
         {{"Double Sided Printing", "Obojestransko tiskanje"},
          {"Off", "Izklopljeno"},
          {"Long side binding", "Vezava po daljši stranici"},
          {"Short side binding", "Vezava po krajši stranici"},
          {"Page Set:", "Nabor strani:"},
          {"Pages", "Strani"},
          {"Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a "
           "hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
           "Vpišite strani ali obsege, ločene z vejicami. Obseg sta dve števili, ločeni z vezajem. Na "
           "primer: "
           "3,5-7,9 natisne strani 3, 5, 6, 7 in 9."}}},
        {QStringLiteral("QPageSetupWidget"),
         {{"Custom", "Po meri"},
          {"Page Layout", "Postavitev strani"},
          {"Page order:", "Vrstni red strani:"},
          {"Pages per sheet:", "Strani na list:"}}},
        {QStringLiteral("QCupsJobWidget"),
         {{"Job", "Tiskalni posel"},
          {"Job Control", "Upravljanje posla"},
          {"Scheduled printing:", "Čas tiskanja:"},
          {"Billing information:", "Podatki za obračun:"},
          {"Job priority:", "Prednost posla:"},
          {"Banner Pages", "Naslovne strani"},
          {"Start:", "Začetek:"},
          {"End:", "Konec:"},
          {"Print Immediately", "Natisni takoj"},
          {"Hold Indefinitely", "Zadrži do preklica"},
          {"Day (06:00 to 17:59)", "Podnevi (od 06:00 do 17:59)"},
          {"Night (18:00 to 05:59)", "Ponoči (od 18:00 do 05:59)"},
          {"Second Shift (16:00 to 23:59)", "Druga izmena (od 16:00 do 23:59)"},
          {"Third Shift (00:00 to 07:59)", "Tretja izmena (od 00:00 do 07:59)"},
          {"Weekend (Saturday to Sunday)", "Konec tedna (sobota in nedelja)"},
          {"Specific Time", "Ob določenem času"},
          {"None", "Brez"},
          {"Standard", "Običajna"},
          {"Unclassified", "Nerazvrščeno"},
          {"Confidential", "Zaupno"},
          {"Classified", "Interno"},
          {"Secret", "Tajno"},
          {"Top Secret", "Strogo tajno"}}},
        {QStringLiteral("QAbstractFileIconProvider"), {{"Drive", "Pogon"}, {"Folder", "Mapa"}}},
    };
    // Returned by reference; the table lives until the process ends.
    return table;
}

// The paper sizes keep their international names; the words in them are Slovene.
QString paperSize(const QString& name) {
    // A name is matched by its start, so whatever follows the matched words is kept. For example,
    // "Envelope #10" becomes "Ovojnica #10".
    static const QList<std::pair<QString, QString>> words = {
        {QStringLiteral("Double Postcard"), QStringLiteral("Dvojna dopisnica")},
        {QStringLiteral("Postcard"), QStringLiteral("Dopisnica")},
        {QStringLiteral("Envelope"), QStringLiteral("Ovojnica")},
        {QStringLiteral("Fan-fold German Legal"), QStringLiteral("Neskončni papir, nemški Legal")},
        {QStringLiteral("Fan-fold German"), QStringLiteral("Neskončni papir, nemški")},
        {QStringLiteral("Fan-fold US"), QStringLiteral("Neskončni papir, ameriški")},
        {QStringLiteral("Custom"), QStringLiteral("Po meri")},
    };
    // The first entry whose English words begin the name wins.
    for (const auto& [english, slovene] : words) {
        if (name.startsWith(english)) {
            return slovene + name.mid(english.size());
        }
    }
    // A name with none of these words (for example "A4") gets an empty string, so Qt keeps it as
    // it is.
    return {};
}

}  // namespace

PrintDialogTexts::PrintDialogTexts() {
    // From this point Qt consults this object for every translatable text.
    QCoreApplication::installTranslator(this);
}

PrintDialogTexts::~PrintDialogTexts() {
    // Removed before the object goes away, so Qt never calls a destroyed translator.
    QCoreApplication::removeTranslator(this);
}

// Disambiguation and plural count are ignored, so all variants of one source text share a single
// entry.
QString PrintDialogTexts::translate(const char* context, const char* sourceText, const char*, int) const {
    // The context is read as Latin-1 and the source text as UTF-8 before lookup.
    const QString ctx = QString::fromLatin1(context);
    const QString source = QString::fromUtf8(sourceText);
    // Page sizes go through the prefix rule instead of the table.
    if (ctx == QLatin1String("QPageSize")) {
        return paperSize(source);
    }
    // A missing context or text gives an empty hash or string, meaning no translation.
    return texts().value(ctx).value(source);
}

}  // namespace ma
