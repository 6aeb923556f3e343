// A stand-in window manager for the end-to-end test of a window that is
// never drawn: it takes the screen's map requests, as every window manager
// does, and grants none of them, as a window manager that is starting at the
// same moment as a program can lose one. Size and place requests are
// granted, so the program sees nothing else unusual.
//
//   withholding_wm
//
// It prints "ready" once it holds the screen, then "withheld <window id>"
// for each map request, on standard output. It ends with the X connection
// (the server going away) or a signal.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main()
{
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "withholding_wm: cannot open the display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    const xcb_void_cookie_t asked =
        xcb_change_window_attributes_checked(conn, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t *error = xcb_request_check(conn, asked)) {
        std::fprintf(stderr, "withholding_wm: another window manager holds the screen\n");
        std::free(error);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t *event = xcb_wait_for_event(conn)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto *req = reinterpret_cast<const xcb_map_request_event_t *>(event);
            std::printf("withheld 0x%x\n", static_cast<unsigned>(req->window));
            std::fflush(stdout);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto *req = reinterpret_cast<const xcb_configure_request_event_t *>(event);
            // The values come in the order of their bits in the mask.
            uint32_t values[7];
            int n = 0;
            const uint16_t want = req->value_mask;
            if (want & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(req->x);
            if (want & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(req->y);
            if (want & XCB_CONFIG_WINDOW_WIDTH) values[n++] = req->width;
            if (want & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = req->height;
            if (want & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = req->border_width;
            if (want & XCB_CONFIG_WINDOW_SIBLING) values[n++] = req->sibling;
            if (want & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = req->stack_mode;
            xcb_configure_window(conn, req->window, want, values);
            xcb_flush(conn);
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    xcb_disconnect(conn);
    return 0;
}
