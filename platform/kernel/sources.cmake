# Sources and tests of the kernel kit.
