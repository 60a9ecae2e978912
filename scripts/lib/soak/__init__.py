"""scripts/soak in parts: driver, actions, oracle, report and the window managers it runs on (desktops)."""
