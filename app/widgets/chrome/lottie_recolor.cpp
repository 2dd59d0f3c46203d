/*
 * Recolours one fill of the bundled Lottie loading animation. recolor walks the parsed JSON from a
 * layer in "layers" through the nested "shapes" and "it" lists by their "nm" names, replaces the
 * fill's colour with a static RGBA one and serialises the document again. loading reads the
 * resource, calls recolor with the fixed path and wraps the result as a base64 data: URL, cached
 * per colour value. Any failure falls back to the untouched resource URL.
 */
#include "widgets/chrome/lottie_recolor.h"

#include "utils/log.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Gives the first object in the array whose "nm" string equals name, so a duplicate name resolves
// to the first match; a non-array or no match gives nullptr.
Json *childNamed(Json &list, const std::string &name)
{
    if (!list.is_array())
        return nullptr;
    for (Json &item : list) {
        if (item.is_object() && item.contains("nm") && item["nm"].is_string() && item["nm"].get<std::string>() == name)
            return &item;
    }
    return nullptr;
}

} // namespace

const QUrl &LottieRecolor::loadingSource()
{
    static const QUrl source(QStringLiteral("qrc:/assets/json/loading.json"));
    return source;
}

const QStringList &LottieRecolor::loadingFillPath()
{
    static const QStringList path{QStringLiteral("形状图层 3"), QStringLiteral("椭圆 1"), QStringLiteral("填充 1")};
    return path;
}

std::optional<QByteArray> LottieRecolor::recolor(const QByteArray &json, const QStringList &path, const QColor &color)
{
    if (path.size() < 2 || !color.isValid())
        return std::nullopt;
    // The non-throwing parse marks bad input as discarded instead of throwing; ordered_json keeps
    // the keys in their original order when the document is dumped again.
    Json document = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("layers"))
        return std::nullopt;

    // The first step names a layer, whose children sit under "shapes"; deeper groups keep theirs
    // under "it". A one-step path is refused above because it would reach no shape.
    Json *node = childNamed(document["layers"], path.front().toStdString());
    if (node == nullptr || !node->contains("shapes"))
        return std::nullopt;
    Json *items = &(*node)["shapes"];
    for (qsizetype i = 1; i < path.size(); ++i) {
        node = childNamed(*items, path[i].toStdString());
        if (node == nullptr)
            return std::nullopt;
        // The last step's node is the fill itself, so it needs no "it"; the three-step loading
        // path reads layer › shapes › group › it › fill.
        if (i + 1 < path.size()) {
            if (!node->contains("it"))
                return std::nullopt;
            items = &(*node)["it"];
        }
    }
    // Only a node whose "ty" is "fl" is patched; "a": 0 marks the colour as not animated, and "k"
    // holds the components in the range 0 to 1.
    if (!node->contains("ty") || (*node)["ty"] != "fl")
        return std::nullopt;
    (*node)["c"] = Json{{"a", 0}, {"k", Json::array({color.redF(), color.greenF(), color.blueF(), color.alphaF()})}};
    return QByteArray::fromStdString(document.dump());
}

QUrl LottieRecolor::loading(const QColor &color)
{
    if (!color.isValid())
        return loadingSource();
    // The key is the packed ARGB value, so two QColors with the same channels share one cache
    // entry.
    const QRgb key = color.rgba();
    if (auto it = _cache.constFind(key); it != _cache.constEnd())
        return *it;
    QFile file(QStringLiteral(":/assets/json/loading.json"));
    if (!file.open(QIODevice::ReadOnly))
        return loadingSource();
    const auto patched = recolor(file.readAll(), loadingFillPath(), color);
    if (!patched) {
        Log::e(QStringLiteral("[LottieRecolor] 动画着色失败"));
        return loadingSource();
    }
    const QUrl url(QStringLiteral("data:application/json;base64,") + QString::fromLatin1(patched->toBase64()));
    _cache.insert(key, url);
    return url;
}

#include "moc_lottie_recolor.cpp"
