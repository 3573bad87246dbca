.pragma library

// Code points of the Material Icons font for the icon names the views use.
var codepoints = {
    "alternate_email": "\ue0e6",
    "arrow_back": "\ue5c4",
    "check": "\ue5ca",
    "check_circle": "\ue86c",
    "close": "\ue5cd",
    "data_usage": "\ue1af",
    "download": "\uf090",
    "error": "\ue000",
    "lock": "\ue897",
    "mark_email_read": "\uf18c",
    "password": "\uf042",
    "person": "\ue7fd",
    "public": "\ue80b",
    "refresh": "\ue5d5",
    "shield": "\ue9e0",
    "visibility": "\ue8f4",
    "visibility_off": "\ue8f5",
    "vpn_key": "\ue0da"
}
