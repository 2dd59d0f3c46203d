// The request inspector's JSON tree: value texts and colours, which rows can
// be opened, lazy levels that forget their state when closed, and the copy
// control's two seconds on the test clock.

#include "pages/ketra/json_tree_model.h"
#include "support/async_support.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using Kind = JsonTreeModel::ValueKind;

// Reads one role of one row through index() and data(), the same path a list view takes, so each
// check sees exactly what the screen would get.
QVariant role(const JsonTreeModel &model, int row, int role)
{
    return model.data(model.index(row), role);
}

// Turns the visible rows into text, with each label indented by two spaces per depth level, so a
// whole tree's shape compares as one list; for example, a row at depth 2 labelled "z:" becomes "
// z:".
QStringList labels(const JsonTreeModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(QString(role(model, i, JsonTreeModel::DepthRole).toInt() * 2, QLatin1Char(' ')) +
                   role(model, i, JsonTreeModel::LabelRole).toString());
    return out;
}

// Every plain value is checked five ways: it counts as plain, it has no open button, and it has
// its shown text, its colour and its copied text. A string is shown with its quotes but copied
// without them, and null is shown as "N/A" but copied as "null".
TEST(JsonTree, PlainValueTextsAndColours)
{
    // The colours are named by how the cases below use them: integers, floating numbers, strings,
    // true, and the one colour shared by null and false.
    const QColor red(0xFFF44336u), purple(0xFF9C27B0u), blue(0xFF2196F3u), green(0xFF4CAF50u), orange(0xFFFF9800u);
    struct Case {
        const char *json;
        const char *shown;
        QColor color;
        const char *copied;
    };
    // Parsed from text, so that 2 and 2.0 arrive as the writer sent them.
    const Case cases[] = {
        {"null", "N/A", red, "null"},
        {"42", "42", purple, "42"},
        {"-7", "-7", purple, "-7"},
        {"18446744073709551615", "18446744073709551615", purple, "18446744073709551615"},
        {"2", "2", purple, "2"},
        {"2.0", "2.0", orange, "2.0"},
        {"1.5", "1.5", orange, "1.5"},
        {"0.1", "0.1", orange, "0.1"},
        {"1e300", "1e+300", orange, "1e+300"},
        {"\"abc\"", "\"abc\"", blue, "abc"},
        {"\"\"", "\"\"", blue, ""},
        {"true", "true", green, "true"},
        {"false", "false", red, "false"},
    };
    // SCOPED_TRACE tags any failing expectation with the source JSON, so a failure names its case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // Parsing keeps integers and floating numbers apart, which is why "2" is shown purple as
        // "2" while "2.0" is shown orange as "2.0".
        const Json value = Json::parse(c.json);
        EXPECT_TRUE(JsonTreeModel::isPlain(value));
        EXPECT_FALSE(JsonTreeModel::canShowButton(value));
        EXPECT_EQ(JsonTreeModel::valueText(value), QString::fromUtf8(c.shown));
        EXPECT_EQ(JsonTreeModel::valueColor(value), c.color);
        EXPECT_EQ(JsonTreeModel::plainText(value), QString::fromUtf8(c.copied));
    }
}

// Lists and objects are never plain. An empty list is its own kind that shows "Empty List" and
// cannot open, while an empty object still shows "Object" and opens.
TEST(JsonTree, NestedValuesAndWhatOpens)
{
    struct Case {
        const char *json;
        Kind kind;
        const char *shown;
        bool openable;
    };
    const Case cases[] = {
        {"[]", Kind::emptyList, "Empty List", false},
        {"[1,2,3]", Kind::list, "List[3]", true},
        {"{}", Kind::object, "Object", true},
        {"{\"a\":1}", Kind::object, "Object", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = Json::parse(c.json);
        EXPECT_FALSE(JsonTreeModel::isPlain(value));
        EXPECT_EQ(JsonTreeModel::valueKind(value), c.kind);
        EXPECT_EQ(JsonTreeModel::valueText(value), QString::fromUtf8(c.shown));
        EXPECT_EQ(JsonTreeModel::canShowButton(value), c.openable);
    }
}

// A top-level list gives one row per item, labelled by its index with a colon.
TEST(JsonTree, TopLevelListOfNumbers)
{
    JsonTreeModel model;
    model.setJson(Json::parse("[1, 2.5, 3]"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(labels(model), (QStringList{"[0]:", "[1]:", "[2]:"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Plain list items carry the closed marker, and cannot be opened.
        EXPECT_TRUE(role(model, i, JsonTreeModel::ClosedMarkerRole).toBool());
        EXPECT_FALSE(role(model, i, JsonTreeModel::OpenMarkerRole).toBool());
        EXPECT_FALSE(role(model, i, JsonTreeModel::LabelIsButtonRole).toBool());
        EXPECT_FALSE(role(model, i, JsonTreeModel::PlainSpacerRole).toBool());
        EXPECT_TRUE(role(model, i, JsonTreeModel::CanCopyRole).toBool());
        EXPECT_EQ(role(model, i, JsonTreeModel::GapRole).toInt(), 3);
        // Toggling a plain item must not open anything; the row count checked after the loop
        // proves that all three toggles left the rows as they were.
        model.toggle(i);
    }
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(role(model, 1, JsonTreeModel::ValueTextRole).toString(), QStringLiteral("2.5"));
}

TEST(JsonTree, MapEntriesShowTheirKindAndOpenOnKeyOrValue)
{
    JsonTreeModel model;
    model.setJson(Json::parse(R"({"empty":[],"obj":{},"list":[true,null],"n":1})"));
    ASSERT_EQ(model.rowCount(), 4);
    // Entries that can open ("obj", "list") have bare keys, while entries that cannot ("empty",
    // "n") keep "key:".
    EXPECT_EQ(labels(model), (QStringList{"empty:", "obj", "list", "n:"}));

    // An empty list: closed marker, key with a colon, "Empty List", shut.
    EXPECT_TRUE(role(model, 0, JsonTreeModel::ClosedMarkerRole).toBool());
    EXPECT_FALSE(role(model, 0, JsonTreeModel::LabelIsButtonRole).toBool());
    EXPECT_EQ(role(model, 0, JsonTreeModel::ValueKindRole).toString(), QStringLiteral("emptyList"));
    // An empty list ignores toggle and stays shut.
    model.toggle(0);
    EXPECT_FALSE(role(model, 0, JsonTreeModel::OpenRole).toBool());

    // An empty map opens to nothing beneath.
    EXPECT_TRUE(role(model, 1, JsonTreeModel::LabelIsButtonRole).toBool());
    EXPECT_EQ(role(model, 1, JsonTreeModel::ValueTextRole).toString(), QStringLiteral("Object"));
    model.toggle(1);
    EXPECT_TRUE(role(model, 1, JsonTreeModel::OpenRole).toBool());
    EXPECT_TRUE(role(model, 1, JsonTreeModel::OpenMarkerRole).toBool());
    EXPECT_FALSE(role(model, 1, JsonTreeModel::ClosedMarkerRole).toBool());
    // The empty object's markers flip to open, yet no child rows appear, so the count stays at 4.
    EXPECT_EQ(model.rowCount(), 4);

    // The key button and the "List[2]" button are one toggle.
    EXPECT_EQ(role(model, 2, JsonTreeModel::ValueTextRole).toString(), QStringLiteral("List[2]"));
    // Opening "list" inserts its two items right after it at depth 1 and moves "n:" down to row 5;
    // row 4 is the null item, shown as "N/A".
    model.toggle(2);
    EXPECT_EQ(labels(model), (QStringList{"empty:", "obj", "list", "  [0]:", "  [1]:", "n:"}));
    EXPECT_EQ(role(model, 4, JsonTreeModel::ValueTextRole).toString(), QStringLiteral("N/A"));
    // A second toggle on the same row closes it and removes exactly the rows the first toggle
    // inserted.
    model.toggle(2);
    EXPECT_EQ(labels(model), (QStringList{"empty:", "obj", "list", "n:"}));

    // A plain entry: the 24 wide space, the key with a colon, a gap of 4.
    EXPECT_TRUE(role(model, 3, JsonTreeModel::PlainSpacerRole).toBool());
    EXPECT_FALSE(role(model, 3, JsonTreeModel::ClosedMarkerRole).toBool());
    EXPECT_EQ(role(model, 3, JsonTreeModel::GapRole).toInt(), 4);
}

TEST(JsonTree, ClosingForgetsWhatWasOpenBeneath)
{
    JsonTreeModel model;
    // Row indices shift as levels open: after outer and inner are open, "y" sits at row 3, and
    // opening it puts its element at row 4.
    model.setJson(Json::parse(R"({"outer":{"inner":{"x":1},"y":[{"z":2}]}})"));
    model.toggle(0);
    model.toggle(1); // inner
    EXPECT_EQ(labels(model), (QStringList{"outer", "  inner", "    x:", "  y"}));
    model.toggle(3); // y
    model.toggle(4); // y[0]
    EXPECT_EQ(labels(model), (QStringList{"outer", "  inner", "    x:", "  y", "    [0]:", "      z:"}));

    // Closing "outer" removes all five rows beneath it. Reopening it shows "inner" and "y" closed
    // again, so the open state of deeper levels is not kept.
    model.toggle(0);
    EXPECT_EQ(labels(model), (QStringList{"outer"}));
    model.toggle(0);
    EXPECT_EQ(labels(model), (QStringList{"outer", "  inner", "  y"}));
    EXPECT_FALSE(role(model, 1, JsonTreeModel::OpenRole).toBool());
    EXPECT_FALSE(role(model, 2, JsonTreeModel::OpenRole).toBool());

    // Shown anew, everything starts closed.
    model.toggle(1);
    // reset() drops "inner", opened just before, and brings the tree back to its top-level rows,
    // all closed.
    model.reset();
    EXPECT_EQ(labels(model), (QStringList{"outer"}));
}

// A scalar at the top gives no rows at all; each setJson on the same model replaces what the
// previous iteration loaded.
TEST(JsonTree, OnlyMapsAndListsShowRows)
{
    JsonTreeModel model;
    for (const char *json : {"null", "\"plain text\"", "5", "2.5", "true"}) {
        model.setJson(Json::parse(json));
        EXPECT_EQ(model.rowCount(), 0) << json;
    }
}

// The preview check goes by text, and it is case-sensitive: a lowercase ".png" http(s) address and
// an address followed by a query string inside other text qualify, while an uppercase extension,
// an ftp address and a number do not.
TEST(JsonTree, PicturesGetAPreview)
{
    JsonTreeModel model;
    model.setJson(Json::parse(
        R"(["https://img.example.test/a.png", "https://img.example.test/a.PNG", "see https://x.test/b.gif?s=1", "ftp://x/a.png", 3])"));
    const bool expected[] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(role(model, i, JsonTreeModel::PreviewRole).toBool(), expected[i]) << i;
}

TEST(JsonTree, CopyShowsATickForTwoSeconds)
{
    // With the manual clock in scope, the model's timer fires only on advance(). The tick holds at
    // 1999 ms and clears at exactly 2000 ms.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    JsonTreeModel model;
    model.setJson(Json::parse(R"({"a":null,"b":"","c":{"d":"deep"}})"));

    // Row 0 is "a", whose null value is copied as the text "null".
    model.copyValue(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("null"));
    EXPECT_TRUE(role(model, 0, JsonTreeModel::CopiedRole).toBool());
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(role(model, 0, JsonTreeModel::CopiedRole).toBool());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(role(model, 0, JsonTreeModel::CopiedRole).toBool());

    // An empty text has no copy control.
    EXPECT_FALSE(role(model, 1, JsonTreeModel::CanCopyRole).toBool());
    // Copying an empty string does nothing: no tick appears and the clipboard keeps the earlier
    // "null".
    model.copyValue(1);
    EXPECT_FALSE(role(model, 1, JsonTreeModel::CopiedRole).toBool());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("null"));

    // A value that goes away within the two seconds: nothing happens after.
    model.toggle(2);
    model.copyValue(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("deep"));
    model.toggle(2);
    EXPECT_EQ(model.rowCount(), 3);
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(clock.pendingTimers(), 0);
    model.toggle(2);
    EXPECT_FALSE(role(model, 3, JsonTreeModel::CopiedRole).toBool());

    // Leaving the screen within the two seconds is harmless too.
    {
        // The model is destroyed while its tick timer runs, and the later advance must not reach
        // it.
        JsonTreeModel gone;
        gone.setJson(Json::parse("[1]"));
        gone.copyValue(0);
    }
    clock.advance(std::chrono::milliseconds(2000));
}

} // namespace
