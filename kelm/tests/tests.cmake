# kelm tests: one file per behaviour.
