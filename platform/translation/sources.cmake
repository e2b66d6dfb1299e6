# Sources and tests of the translation kit.
