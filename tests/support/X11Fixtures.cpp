#include "support/X11Fixtures.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

namespace tesmar::test {

namespace {

template <typename T>
struct Freed {
    void operator()(T *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freed<T>>;

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_screen_t *screenOf(xcb_connection_t *c, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

QString titleOf(xcb_connection_t *c, xcb_window_t window)
{
    for (const auto &[property, type] : {std::pair{atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")},
             std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) > 0)
            return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                xcb_get_property_value_length(reply.get()));
    }
    return {};
}

} // namespace

FakeXEmbedTray::FakeXEmbedTray(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    connection_ = xcb_connect(name.constData(), &screen_);
}

FakeXEmbedTray::~FakeXEmbedTray()
{
    if (connection_)
        xcb_disconnect(connection_);
}

bool FakeXEmbedTray::start()
{
    if (!connection_ || xcb_connection_has_error(connection_))
        return false;
    xcb_screen_t *screen = screenOf(connection_, screen_);
    if (!screen)
        return false;
    const xcb_atom_t selection = atom(connection_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen_));
    opcode_ = atom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_set_selection_owner(connection_, window_, selection, XCB_CURRENT_TIME);
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    if (!owner || owner->owner != window_)
        return false;
    // The announcement a tray makes (ICCCM's MANAGER message), for clients that wait for one.
    xcb_client_message_event_t manager {};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom(connection_, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window_;
    xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
    xcb_flush(connection_);
    return true;
}

QList<quint32> FakeXEmbedTray::dockRequests()
{
    if (!connection_)
        return requests_;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // SYSTEM_TRAY_REQUEST_DOCK (0), with the window to dock.
            if (message->type == opcode_ && message->format == 32 && message->data.data32[1] == 0)
                requests_.append(message->data.data32[2]);
        }
        std::free(event);
    }
    return requests_;
}

std::optional<QRect> x11WindowGeometry(const QString &display, const QString &title)
{
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t *c = xcb_connect(name.constData(), &screenNumber);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> closing(c, xcb_disconnect);
    xcb_screen_t *screen = c && !xcb_connection_has_error(c) ? screenOf(c, screenNumber) : nullptr;
    if (!screen)
        return std::nullopt;
    // Top-level windows are children of the root, or of a window manager's frame there.
    QList<xcb_window_t> candidates;
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        candidates.append(children[i]);
        const Reply<xcb_query_tree_reply_t> inner(xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr));
        if (inner) {
            const xcb_window_t *grand = xcb_query_tree_children(inner.get());
            for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j)
                candidates.append(grand[j]);
        }
    }
    for (const xcb_window_t window : candidates) {
        if (titleOf(c, window) != title)
            continue;
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
        if (geometry && origin)
            return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    return std::nullopt;
}

std::optional<QString> startXvfb(QProcess &process, QSize size, QString *error)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *error = QStringLiteral("Xvfb is needed (scripts/deps installs it)");
        return std::nullopt;
    }
    process.setProgram(xvfb);
    process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    process.start();
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("Xvfb did not start: ") + process.errorString();
        return std::nullopt;
    }
    // With -displayfd it prints the number of the display it took once it listens.
    const QDeadlineTimer deadline(20000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    const QByteArray number = process.readLine().trimmed();
    if (number.isEmpty()) {
        *error = QStringLiteral("Xvfb printed no display: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    return QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace tesmar::test
