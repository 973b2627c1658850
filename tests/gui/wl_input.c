/* Test input for headless Wayland compositors, as a user's mouse and keyboard: a virtual pointer
 * (wlr-virtual-pointer, wlroots compositors) or KWin's fake input. Reads commands, one a line:
 *   move X Y          the pointer to (X, Y) of the layout
 *   down N / up N     button N (1 left, 3 right) pressed / released
 *   key CODE          an evdev key pressed and released (KWin's fake input only)
 * and answers each with "ok" (or "error ...") once the compositor has it. It says "ready" when the
 * device is there; the device lives until standard input ends, so that the seat keeps a pointer.
 *   vx_wl_input LEFT TOP WIDTH HEIGHT   the layout's box (a virtual pointer's moves are relative to it)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    (void)data;
    if (strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0)
        fake = wl_registry_bind(reg, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void global_remove(void* data, struct wl_registry* reg, uint32_t name) { (void)data, (void)reg, (void)name; }

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: vx_wl_input LEFT TOP WIDTH HEIGHT\n");
        return 2;
    }
    const int left = atoi(argv[1]), top = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    static const struct wl_registry_listener listener = {global, global_remove};
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    struct zwlr_virtual_pointer_v1* pointer = NULL;
    if (manager) {
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    } else if (fake) {
        org_kde_kwin_fake_input_authenticate(fake, "vantix tests", "input for the tests");
    } else {
        fprintf(stderr, "the compositor offers neither a virtual pointer nor fake input\n");
        return 1;
    }
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    char line[128];
    uint32_t time = 1;
    while (fgets(line, sizeof line, stdin)) {
        int x, y, n;
        time += 10;
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            if (pointer) {
                zwlr_virtual_pointer_v1_motion_absolute(pointer, time, (uint32_t)(x - left), (uint32_t)(y - top), (uint32_t)width,
                                                        (uint32_t)height);
                zwlr_virtual_pointer_v1_frame(pointer);
            } else {
                org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
            }
        } else if (sscanf(line, "down %d", &n) == 1 || sscanf(line, "up %d", &n) == 1) {
            const uint32_t button = n == 3 ? 0x111 : n == 2 ? 0x112 : 0x110; /* BTN_RIGHT, BTN_MIDDLE, BTN_LEFT */
            const uint32_t state = line[0] == 'd' ? 1 : 0;
            if (pointer) {
                zwlr_virtual_pointer_v1_button(pointer, time, button, state);
                zwlr_virtual_pointer_v1_frame(pointer);
            } else {
                org_kde_kwin_fake_input_button(fake, button, state);
            }
        } else if (sscanf(line, "key %d", &n) == 1) {
            if (!fake || org_kde_kwin_fake_input_get_version(fake) < 4) {
                printf("error: keys need KWin's fake input\n");
                fflush(stdout);
                continue;
            }
            org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)n, 1);
            org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)n, 0);
        } else {
            printf("error: unknown command\n");
            fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            printf("error: the compositor went away\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
