# Sources and tests of the testing kit.
