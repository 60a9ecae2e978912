"""The soak's actions: a seeded random stream of what people do on a desktop
(focus by direction and by criteria, workspace switches, opening and
killing windows, moving containers, layouts, fullscreen, floating windows,
the scratchpad, renaming workspaces, marks, sticky, borders, titles, and
bursts of focus commands sent without waiting for the replies), each drawn
with a weight that keeps the number of windows in bounds."""

from soak import oracle

ODD_TEXTS = ["plain", "café ünïcödé", "名前 窓", "emoji 🪟✨", "quote \" and \\ back", "tab\there",
             "new\nline", "a\u0301 combining", "rtl שלום", "zero\u200bwidth", "'single'", "long " + "x" * 300]
WORKSPACE_NAMES = ["1", "2", "3", "4: ünï", "5: 名前", "6: \\\"q\\\"", "7: 🪟", "8"]


class Actions:
    """Draws and runs the actions of one soak on its window manager, through
    the soak's own command connection; keeps the windows the window manager
    has reported open, by container id, with their X window id and token."""

    def __init__(self, soak):
        self.soak = soak
        self.random = soak.random
        self.wm = soak.wm
        self.windows = {}         # con id -> (X window id, token)
        self.clients = []
        self.serial = 0
        self.seen_new, self.seen_closed = 0, 0

    def refresh_windows(self):
        # The recorder appends while this reads: take each list's length first.
        new_windows, closed = self.soak.recorder.new_windows, self.soak.recorder.closed
        end = len(new_windows)
        for con_id, window, name in new_windows[self.seen_new:end]:
            token = oracle.TOKEN.match(name or "")
            self.windows[con_id] = (window, token.group(1) if token else None)
        self.seen_new = end
        end = len(closed)
        for con_id in closed[self.seen_closed:end]:
            self.windows.pop(con_id, None)
        self.seen_closed = end
        self.clients = [client for client in self.clients if client.poll() is None]

    def some_window(self):
        return self.random.choice(sorted(self.windows)) if self.windows else None

    def open_window(self):
        self.serial += 1
        title = f"w{self.serial} {self.random.choice(ODD_TEXTS)}"
        client = self.wm.launch(self.wm.window_argv(self.random, title))
        if client is not None:
            self.clients.append(client)

    def set_title(self):
        con_id = self.some_window()
        if con_id is None or not self.windows[con_id][0]:
            return
        window, token = self.windows[con_id]
        title = f"{token or 'w0'} {self.random.choice(ODD_TEXTS)} {self.random.randrange(1000)}"
        self.wm.set_title(window, title)

    def focus_command(self):
        choice = self.random.random()
        con_id = self.some_window()
        if choice < 0.45 or con_id is None:
            return "focus " + self.random.choice(["left", "right", "up", "down"])
        if choice < 0.75:
            return f"[con_id={con_id}] focus"
        if choice < 0.85:
            token = self.windows[con_id][1]
            return f'[title="^{token} "] focus' if token else "focus left"
        if choice < 0.92:
            return self.random.choice(self.wm.FOCUS_CRITERIA) + " focus"
        return f'[con_mark="m{self.random.randrange(4)}"] focus'

    def act(self):
        r = self.random
        count = len(self.windows)
        weights = {
            "open window": 6 if count < 4 else (0 if count > 14 else 2),
            "kill window": 0 if count < 3 else (6 if count > 12 else 1.5),
            "focus": 12, "burst of focus changes": 3, "focus parent or child": 1, "focus output": 1,
            "switch workspace": 4, "move container": 3, "move to workspace": 2, "move to output": 1,
            "move workspace to output": 0.5, "layout": 3, "fullscreen": 1, "floating": 1.5,
            "floating off screen": 1, "scratchpad": 1, "rename workspace": 1, "mark": 1, "sticky": 0.5,
            "border": 1, "title": 1.5,
        }
        kinds = list(weights)
        kind = r.choices(kinds, [weights[k] for k in kinds])[0]
        self.soak.actions[kind] += 1
        if kind == "open window":
            self.open_window()
        elif kind == "kill window":
            con_id = self.some_window()
            self.soak.run_structural(f"[con_id={con_id}] kill" if r.random() < 0.5 else "kill")
        elif kind == "focus":
            self.soak.run(self.focus_command())
        elif kind == "burst of focus changes":
            self.soak.burst([self.focus_command() for _ in range(r.randrange(5, 40))])
        elif kind == "focus parent or child":
            self.soak.run(r.choice(["focus parent", "focus child", "focus mode_toggle", "focus floating", "focus tiling"]))
        elif kind == "focus output":
            self.soak.run("focus output " + r.choice(self.wm.OUTPUT_FOCUS))
        elif kind == "switch workspace":
            self.soak.run(r.choice([f'workspace "{r.choice(WORKSPACE_NAMES)}"', "workspace back_and_forth",
                               "workspace next", "workspace prev", f"workspace number {r.randrange(1, 9)}"]))
        elif kind == "move container":
            self.soak.run_structural("move " + r.choice(["left", "right", "up", "down"]))
        elif kind == "move to workspace":
            con_id = self.some_window()
            aim = f"[con_id={con_id}] " if con_id is not None and r.random() < 0.5 else ""
            self.soak.run_structural(f'{aim}move container to workspace "{r.choice(WORKSPACE_NAMES)}"')
        elif kind == "move to output":
            self.soak.run_structural("move container to output " + r.choice(["left", "right"]))
        elif kind == "move workspace to output":
            self.soak.run_structural("move workspace to output " + r.choice(["left", "right"]))
        elif kind == "layout":
            self.soak.run_structural("layout " + r.choice(self.wm.LAYOUTS))
        elif kind == "fullscreen":
            self.soak.run_structural(r.choice(["fullscreen toggle", "fullscreen toggle global", "fullscreen disable"]))
        elif kind == "floating":
            self.soak.run_structural("floating " + r.choice(["toggle", "enable", "disable"]))
        elif kind == "floating off screen":
            self.soak.run_structural("floating enable")
            # i3 refuses a position where no part of the window is on an output.
            self.soak.run(r.choice([f"move position -{r.randrange(1, 150)} px -{r.randrange(1, 100)} px",
                               f"move left {r.randrange(50, 500)} px", f"move up {r.randrange(50, 400)} px"]))
        elif kind == "scratchpad":
            self.soak.run_structural(r.choice(["move scratchpad", "scratchpad show", "scratchpad show"]))
        elif kind == "rename workspace":
            self.soak.run(f'rename workspace to "{r.choice(WORKSPACE_NAMES)}"')
        elif kind == "mark":
            self.soak.run(r.choice([f"mark --add m{r.randrange(4)}", f"mark --toggle m{r.randrange(4)}", "unmark"]))
        elif kind == "sticky":
            self.soak.run("sticky toggle")
        elif kind == "border":
            self.soak.run("border " + r.choice(self.wm.BORDERS))
        elif kind == "title":
            self.set_title()
