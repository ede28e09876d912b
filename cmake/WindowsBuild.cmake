# filled in by the VST work: cross-builds Tolvanexa32.dll with MinGW-w64
