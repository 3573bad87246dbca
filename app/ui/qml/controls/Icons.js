.pragma library

// Code points of the Material Icons font for the icon names the views use.
var codepoints = {
    "arrow_back": "\ue5c4",
    "check": "\ue5ca",
    "close": "\ue5cd",
    "data_usage": "\ue1af",
    "download": "\uf090",
    "error": "\ue000",
    "lock": "\ue897",
    "person": "\ue7fd",
    "public": "\ue80b",
    "refresh": "\ue5d5",
    "shield": "\ue9e0"
}
