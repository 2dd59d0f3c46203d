/*
 * Holds the inspector's display texts for the current language as a key-to-text QVariantMap,
 * rebuilt from one static table of English and Urdu rows. updateLocalization is the only place the
 * current table changes, and it emits changed() only after both the language and the table are
 * replaced. keys() and table() read the same rows, so every key has a text in both languages.
 */
#include "network/ketra_owner/localization.h"

namespace ketra_owner {

namespace {

// One row of the table: the key the screens look up, and its text in each language, as UTF-8
// string literals that live for the whole program.
struct Entry {
    const char *key;
    const char *english;
    const char *urdu;
};

// clang-format off
constexpr Entry kTexts[] = {
    {"successRequest", "Success\nRequests", "کامیاب\nدرخواستیں"},
    {"failedRequests", "Failed\nRequests", "ناکام\nدرخواستیں"},
    {"remainingRequests", "Remaining\nRequests", "باقی\nدرخواستیں"},
    {"singleDeletionTitle", "Deletion of a Record", "ایک ریکارڈ کا حذف"},
    {"singleDeletionMessage", "Are you sure you want to delete the record permanently?", "کیا آپ واقعی اس ریکارڈ کو مستقل طور پر حذف کرنا چاہتے ہیں؟"},
    {"multipleDeletionTitle", "Deletion of The Selected Records", "منتخب ریکارڈز کا حذف"},
    {"multipleDeletionMessage", "Are you sure you want to delete the selected records permanently?", "کیا آپ واقعی منتخب ریکارڈز کو مستقل طور پر حذف کرنا چاہتے ہیں؟"},
    {"noApiMessage", "No api response found", "کوئی API جواب نہیں ملا"},
    {"attribute", "Attribute", "خصوصیت"},
    {"value", "Value", "قدر"},
    {"copy", "Copy", "نقل کریں"},
    {"delete", "DELETE", "حذف کریں"},
    {"nA", "N/A", "دستیاب نہیں"},
    {"no", "NO", "نہیں"},
    {"yes", "YES", "ہاں"},
    {"showSearch", "Show Search", "تلاش دکھائیں"},
    {"hideSearch", "Hide Search", "تلاش چھپائیں"},
    {"all", "ALL", "تمام"},
    {"settings", "SETTINGS", "ترتیبات"},
    {"details", "Details", "تفصیلات"},
    {"overview", "OVERVIEW", "جائزہ"},
    {"request", "REQUEST", "درخواست"},
    {"response", "RESPONSE", "جواب"},
    {"notification", "Notification", "اطلاع"},
    {"show", "Show", "دکھائیں"},
    {"notificationSettingDesc", "If on, you will receive an in-app notification whenever a network request will succeed or fail.", "اگر آن ہو تو جب بھی کوئی نیٹ ورک درخواست کامیاب یا ناکام ہوگی آپ کو ایپ کے اندر اطلاع ملے گی۔"},
    {"duration", "Duration", "دورانیہ"},
    {"durationSettingDesc", "Notification will appear on screen for these seconds", "اطلاع اتنے سیکنڈ کے لیے اسکرین پر نظر آئے گی"},
    {"seconds", "seconds", "سیکنڈ"},
    {"alignment", "Alignment", "ترتیب"},
    {"alignmentSettingDesc", "Notification will appear on screeen with reference to this alignment", "اطلاع اس ترتیب کے لحاظ سے اسکرین پر نظر آئے گی"},
    {"apiListingScreen", "APIs Listing Screen", "APIs کی فہرست کی اسکرین"},
    {"selectedMethod", "Selected Http Method", "چنندہ Http Method"},
    {"selectedMethodDesc", "This http method will automatically be selected when you will go on api requests listing screen", "جب آپ API درخواستوں کی فہرست کی اسکرین پر جائیں گے تو یہ http طریقہ خود بخود منتخب ہو جائے گا"},
    {"showRequestStats", "Show Requests Statistics", "درخواستوں کے اعداد و شمار دکھائیں"},
    {"showRequestStatsDesc", "If on, the stats section of screen will remain visible.", "اگر آن ہو تو اسکرین کا اعداد و شمار والا حصہ نظر آتا رہے گا۔"},
    {"apiRequests", "API Requests", "API درخواستیں"},
    {"threshold", "Threshold", "حد"},
    {"apis", "apis", "APIs"},
    {"apiSettingDesc", "The maximum number of api requests that you can save on device. When you will reach this threshold, an old request will be deleted before saving a new one.", "API درخواستوں کی زیادہ سے زیادہ تعداد جو آپ آلے پر محفوظ کر سکتے ہیں۔ اس حد تک پہنچنے پر نئی درخواست محفوظ کرنے سے پہلے ایک پرانی درخواست حذف کر دی جائے گی۔"},
    {"apiSettingsImpInfo", "Select the value carefully, a large number may result in huge consumption of user device's memory.", "قدر احتیاط سے منتخب کریں، بڑی تعداد سے صارف کے آلے کی Memory بہت زیادہ استعمال ہو سکتی ہے۔"},
    {"deletionOfRequests", "Deletion of Requests", "درخواستوں کا حذف"},
    {"showConfirmDialog", "Show Confirm Dialog", "تصدیقی Dialogدکھائیں"},
    {"showDialogDesc", "If on, a confirmation dialog will appear whenever you will attempt to delete a record.", "اگر آن ہو تو جب بھی آپ کوئی ریکارڈ حذف کرنے کی کوشش کریں گے ایک تصدیقی Dialog نظر آئے گا۔"},
    {"currentValue", "Current Value:", "موجودہ قدر: "},
    {"language", "Language", "زبان"},
    {"ketraLanguage", "Ketra Language", "Ketra زبان"},
    {"ketraLanguageDesc", "It will take effect the next time when you come to ketra screen", "یہ اگلی بار Ketra اسکرین پر آنے پر نافذ ہوگی"},
    {"successRequestsWithSpace", "Success Requests", "کامیاب درخواستیں"},
    {"failedRequestsWithSpace", "Failed Requests", "ناکام درخواستیں"},
    {"jsonPreviewMode", "Json Preview Mode: ", "JSON دیکھنے کا انداز: "},
    {"tree", "Tree", "درخت"},
    {"text", "Text", "متن"},
    {"imageCouldNotBeLoaded", "Image could not be loaded", "تصویر لوڈ نہیں ہو سکی"},
};
// clang-format on

} // namespace

// Starts with the English table; the parent takes ownership in the usual QObject way.
Localization::Localization(QObject *parent) : QObject(parent), _strings(table(Language::english)) {}

void Localization::updateLocalization(Language language)
{
    // Every language other than Urdu falls back to English, so only these two tables are ever
    // built.
    const Language next = language == Language::urdu ? Language::urdu : Language::english;
    // Asking for the language already in use neither rebuilds the table nor emits changed(), so
    // listeners hear only real changes.
    if (next == _language)
        return;
    // Language and strings are set before the signal, so a listener reading the strings in its
    // slot sees the new table.
    _language = next;
    _strings = table(next);
    emit changed();
}

QStringList Localization::keys()
{
    QStringList out;
    // Keys come out in table order, one per row; a repeated key would appear twice here.
    for (const Entry &entry : kTexts)
        out.append(QString::fromUtf8(entry.key));
    return out;
}

QVariantMap Localization::table(Language language)
{
    QVariantMap out;
    for (const Entry &entry : kTexts)
        out.insert(QString::fromUtf8(entry.key),
                   QString::fromUtf8(language == Language::urdu ? entry.urdu : entry.english));
    // A new map is built on every call; nothing is cached.
    return out;
}

} // namespace ketra_owner

#include "moc_localization.cpp"
