# Sources and tests of the interface kit.
