#!/usr/bin/python3
# brantwell's job written with Debian's python3-i3ipc, as a user would write
# it: for each window that gets the focus, fetch the tree, find the
# container's parent and, unless that is stacked or tabbed, split the
# container along its window's longer side. A yardstick for bench/real_i3.
import i3ipc


def on_focus(i3, event):
    container = i3.get_tree().find_by_id(event.container.id)
    if container is None or container.parent is None:
        return
    if container.parent.layout in ("stacked", "tabbed"):
        return
    rect = event.container.window_rect
    split = "split h" if rect.width > rect.height else "split v"
    i3.command(f"[con_id={event.container.id}] {split}")


def main():
    i3 = i3ipc.Connection()
    i3.on(i3ipc.Event.WINDOW_FOCUS, on_focus)
    i3.main()


if __name__ == "__main__":
    main()
