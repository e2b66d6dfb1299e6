# Sources and tests of the tracker kit.
