# Sources and tests of the app kit.
