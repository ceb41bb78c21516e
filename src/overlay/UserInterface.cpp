/*
 * Builds the overlay's tree of items from an XML configuration and then serves calls by item name.
 * load hands each child of the document's root to createItem, which picks a reader by the
 * element's name; readGrid calls createItem again for what its cells hold, so grids nest. The
 * readers build on one another: readButton goes through readImage, and that through
 * readItemAttributes. Finished top-level items enter root_, where widget looks names up, while the
 * buttons all report to the one clickHandler_. Input that a reader refuses throws out of the
 * constructor.
 */
#include "overlay/UserInterface.h"

#include "nqxml/Document.h"
#include "overlay/UIGridLayout.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <osgDB/ReadFile>

#include <charconv>
#include <stdexcept>

namespace nqi {

namespace {

// The size of an image area whose "max" is missing or empty.
constexpr unsigned defaultMaxImages = 8;
/// A grid's cells are allocated up to the highest column and row: a few hundred is more than a screen shows.
constexpr unsigned maxCellIndex = 255;
/// The images of an area are kept up to its "max".
constexpr unsigned maxAreaImages = 256;

// These stand in for missing or empty attributes of a spirit; the one speed serves both showing
// and hiding.
constexpr float defaultShowAlpha = 1.0f;
constexpr float defaultHideAlpha = 0.0f;
constexpr float defaultFadeSpeed = 2.0f;

// Changes the ASCII letters alone, so the result does not depend on the locale and other bytes
// pass unchanged.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/// The whole text as a number, in every locale alike.
template <class Number>
Number toNumber(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading plus, so one is skipped: "+5" reads as 5. Before a minus it
    // stays, so that "+-5" fails instead of reading as -5; a lone "+" fails too.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    Number number{};
    const auto [end, error] = std::from_chars(first, last, number);
    // from_chars stops at the first character it cannot use, so the test of the end refuses "12px"
    // and, for an int, "3.5". A value outside the type's range comes back as an error.
    if (error != std::errc() || end != last || first == last)
        throw boost::bad_lexical_cast();
    return number;
}

int toInt(const std::string& text)
{
    return toNumber<int>(text);
}

float toFloat(const std::string& text, float whenEmpty)
{
    return text.empty() ? whenEmpty : toNumber<float>(text);
}

/// A count or an index, which cannot be negative, and no more than `most`.
unsigned toUnsigned(const std::string& text, const std::string& what, unsigned most, const nqxml::Node& node)
{
    // A number too large for an int already throws bad_lexical_cast here. The two checks below
    // throw std::logic_error instead: with a limit of 255, "-1" and "256" are refused and "255"
    // passes.
    const int number = toInt(text);
    if (number < 0)
        throw std::logic_error("Negative " + what + " '" + text + "'");
    if (static_cast<unsigned>(number) > most)
        throw std::logic_error("The " + what + " '" + text + "' in " + node.getDocumentName() + " is more than " +
                               std::to_string(most));
    return static_cast<unsigned>(number);
}

// Case counts here, unlike in the alignments and size modes: "True" or "yes" reads as false,
// whatever whenEmpty is.
bool parseBool(const std::string& text, bool whenEmpty)
{
    if (text.empty())
        return whenEmpty;
    return text == "true" || text == "1";
}

// Text that is not known gives NEAR without an error, as "near" and "0" do.
int parseAlignment(const std::string& text)
{
    const std::string value = lowerCase(text);
    if (value == "center" || value == "1")
        return UIItem::CENTER;
    if (value == "far" || value == "2")
        return UIItem::FAR;
    return UIItem::NEAR;
}

// The digits are not the values of the SizeMode enumeration: "1" gives STRETCHING, which is 2
// there, and "2" gives DEPENDENT, which is 1. Other text gives NATURAL.
int parseSizeMode(const std::string& text)
{
    const std::string value = lowerCase(text);
    if (value == "stretching" || value == "1")
        return UIItem::STRETCHING;
    if (value == "dependent" || value == "2")
        return UIItem::DEPENDENT;
    return UIItem::NATURAL;
}

/// Up to four whole numbers, red, green, blue and alpha; what is empty or missing counts 0.
osg::Vec4 parseColor(const std::string& text)
{
    osg::Vec4 color(0, 0, 0, 0);
    std::size_t start = 0;
    // A start equal to the size is still a piece, the empty one after a last comma. "255,,10"
    // gives 255, 0, 10, 0: the empty second piece is skipped, and after "10" the start lies beyond
    // the text, which ends the loop. Pieces after the fourth are not read, and values are not
    // scaled.
    for (int component = 0; component < 4 && start <= text.size(); ++component) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string piece = text.substr(start, comma - start);
        if (!piece.empty())
            color[component] = static_cast<float>(toInt(piece));
        start = comma + 1;
    }
    return color;
}

/// The first child element of exactly that name, or a null node.
nqxml::Node firstChildElement(const nqxml::Node& node, const std::string& name)
{
    const auto child = node.childElements(name);
    return child ? *child : nqxml::Node();
}

} // namespace

void UserInterface::ClickHandler::onClick(ButtonWidget& button)
{
    const std::string name = button.getName();
    // A multimap keeps equal keys in the order of insertion. Adding to it does not invalidate
    // iterators, so a callback may add another one; if that is for the same name, it lands before
    // last and is called in this same click.
    const auto [first, last] = callbacks_.equal_range(name);
    for (auto callback = first; callback != last; ++callback)
        callback->second(name);
}

void UserInterface::ClickHandler::addCallback(const std::string& name, ClickCallback callback)
{
    callbacks_.emplace(name, std::move(callback));
}

UserInterface::UserInterface(std::istream& configuration, osgDB::Options* options)
    : options_(options), root_(new UIDecorator), eventHandler_(new UIEventHandler(root_.get()))
{
    // Reading waits for the body, when all members exist: the readers use options_ and root_, and
    // readButton hands out the address of clickHandler_, the last member to be constructed.
    load(configuration);
}

void UserInterface::addClickCallback(const std::string& name, ClickCallback callback)
{
    clickHandler_.addCallback(name, std::move(callback));
}

UIItem& UserInterface::widget(const std::string& name)
{
    // The lookup walks the items at each call, so a name is resolved anew every time and no
    // pointer is kept.
    UIItem* item = root_->findItem(name);
    if (!item)
        throw std::invalid_argument("Widget '" + name + "' is not exist");
    return *item;
}

void UserInterface::showWidget(const std::string& name)
{
    widget(name).setVisible(true);
}

void UserInterface::hideWidget(const std::string& name)
{
    widget(name).setVisible(false);
}

void UserInterface::load(std::istream& configuration)
{
    const nqxml::Document document(configuration);
    for (nqxml::Node node = document.getRootNode().firstChild(); node; node = node.next())
        if (UIItemPtr item = createItem(node))
            root_->addItem(std::move(item));
}

UIItemPtr UserInterface::createItem(const nqxml::Node& node)
{
    // Element names match in any case, so "ImageArea" and "imagearea" are one kind. The error for
    // an unknown kind shows the lowered name.
    const std::string kind = lowerCase(node.getName());
    if (kind == "text")
        return nullptr;
    if (kind == "grid")
        return readGrid(node);
    if (kind == "imagearea")
        return readImageArea(node);
    if (kind == "image" || kind == "slider") {
        std::shared_ptr<ImageWidget> widget;
        if (kind == "image")
            widget = std::make_shared<ImageWidget>();
        else
            widget = std::make_shared<SliderWidget>();
        readImage(*widget, node);
        return widget;
    }
    if (kind == "button") {
        const auto button = std::make_shared<ButtonWidget>();
        readButton(*button, node);
        return button;
    }
    if (kind == "shifted") {
        const auto shifted = std::make_shared<ShiftedWidget>(0, 0);
        readImage(*shifted, node);
        const std::string hshift = node.getAttributeValue("hshift");
        const std::string vshift = node.getAttributeValue("vshift");
        // The shift is in whole numbers, and a negative one is accepted; a missing attribute means
        // no shift on that axis.
        shifted->setShift(hshift.empty() ? 0 : toInt(hshift), vshift.empty() ? 0 : toInt(vshift));
        return shifted;
    }
    if (kind == "spirit") {
        const auto spirit = std::make_shared<SpiritImage>();
        readImage(*spirit, node);
        readSpirit(*spirit, node);
        return spirit;
    }
    if (kind == "spiritbutton") {
        const auto button = std::make_shared<SpiritButton>();
        readButton(*button, node);
        readImage(*button, node);
        readSpirit(*button, node);
        return button;
    }
    if (kind == "tiled") {
        const auto tiled = std::make_shared<TiledImage>();
        readImage(*tiled, node);
        const std::string tiles = node.getAttributeValue("num_tiles");
        tiled->setNumTiles(tiles.empty() ? 0 : toInt(tiles));
        return tiled;
    }
    throw std::logic_error("Unknown UI item '" + kind + "'");
}

UIItemPtr UserInterface::readGrid(const nqxml::Node& node)
{
    const auto grid = std::make_shared<UIGridLayout>();
    // The grid is still empty here, so the visibility set by this call reaches no item: what the
    // cells hold follows its own "visible" attribute.
    readItemAttributes(*grid, node);
    for (const nqxml::Node& cell : node.childElements("cell")) {
        const std::string column = cell.getAttributeValue("column");
        if (column.empty())
            throw std::logic_error("cell node without 'column' attribute");
        const unsigned columnIndex = toUnsigned(column, "'column' of a cell", maxCellIndex, cell);
        const std::string row = cell.getAttributeValue("row");
        if (row.empty())
            throw std::logic_error("cellnode without 'row' attribute");
        const unsigned rowIndex = toUnsigned(row, "'row' of a cell", maxCellIndex, cell);
        // A child is finished before addItem sees it. For a nested grid this matters, since the
        // outer grid asks for its size during layout and the inner one keeps the first answer.
        for (nqxml::Node child = cell.firstChild(); child; child = child.next())
            if (UIItemPtr item = createItem(child))
                grid->addItem(columnIndex, rowIndex, std::move(item));
    }
    return grid;
}

UIItemPtr UserInterface::readImageArea(const nqxml::Node& node)
{
    const std::string selection = node.getAttributeValue("default");
    // "none" starts without a selection, a missing attribute selects the first picture, and other
    // text must be a whole number.
    const int defaultSelection = selection == "none" ? -1 : selection.empty() ? 0 : toInt(selection);
    const std::string max = node.getAttributeValue("max");
    const unsigned maxImages = max.empty() ? defaultMaxImages : toUnsigned(max, "'max' of an image area", maxAreaImages, node);
    const bool holdSelection = parseBool(node.getAttributeValue("holdselection"), true);
    const auto area = std::make_shared<UIImagesLayoutArea>(maxImages, defaultSelection, holdSelection);
    readItemAttributes(*area, node);
    return area;
}

void UserInterface::readItemAttributes(UIItem& item, const nqxml::Node& node)
{
    item.setName(node.getAttributeValue("name"));
    // An absent attribute leaves the value that the item's constructor chose, whereas an unknown
    // word overwrites it with the parser's fallback.
    if (const std::string align = node.getAttributeValue("halign"); !align.empty())
        item.setHAlign(parseAlignment(align));
    if (const std::string align = node.getAttributeValue("valign"); !align.empty())
        item.setVAlign(parseAlignment(align));
    if (const std::string mode = node.getAttributeValue("hsf"); !mode.empty())
        item.setHSF(parseSizeMode(mode));
    if (const std::string mode = node.getAttributeValue("vsf"); !mode.empty())
        item.setVSF(parseSizeMode(mode));
    // Visibility is set in every case: an item without the attribute starts hidden and appears
    // only once it is shown, for example through showWidget.
    item.setVisible(parseBool(node.getAttributeValue("visible"), false));
}

void UserInterface::readImage(ImageWidget& widget, const nqxml::Node& node)
{
    readItemAttributes(widget, node);
    if (const std::string color = node.getAttributeValue("color"); !color.empty())
        widget.setColor(parseColor(color));
    // An item without a path is accepted and gets no image, but a path that cannot be read ends
    // the whole load.
    if (const std::string path = node.getAttributeValue("image"); !path.empty()) {
        const osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path, options_.get());
        if (!image)
            throw std::logic_error("Can't read '" + path + "'");
        widget.setImage(image.get());
    }
}

void UserInterface::readButton(ButtonWidget& button, const nqxml::Node& node)
{
    readImage(button, node);
    const auto stateImage = [&](const char* child, int state) {
        const std::string path = firstChildElement(node, child).getAttributeValue("image");
        if (path.empty())
            return;
        // A state image that cannot be read is skipped, unlike the button's own image in
        // readImage, which throws.
        if (const osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path, options_.get()))
            button.setStateImage(state, image.get());
    };
    stateImage("over", ButtonWidget::OVER);
    stateImage("pressed", ButtonWidget::PRESSED);
    // The button receives a plain pointer to a member of this object, which is why UserInterface
    // cannot be copied.
    button.addClickHandler(&clickHandler_);
}

void UserInterface::readSpirit(SpiritImage& spirit, const nqxml::Node& node)
{
    spirit.setShowAlpha(toFloat(node.getAttributeValue("show_alpha"), defaultShowAlpha));
    spirit.setHideAlpha(toFloat(node.getAttributeValue("hide_alpha"), defaultHideAlpha));
    spirit.setShowSpeed(toFloat(node.getAttributeValue("show_speed"), defaultFadeSpeed));
    spirit.setHideSpeed(toFloat(node.getAttributeValue("hide_speed"), defaultFadeSpeed));
}

} // namespace nqi
