# Sources and tests of the display kit.
