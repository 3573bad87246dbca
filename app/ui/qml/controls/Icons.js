.pragma library

// Code points of the Material Icons font for the icon names the views use.
var codepoints = {
    "add": "\ue145",
    "add_link": "\ue178",
    "alternate_email": "\ue0e6",
    "arrow_back": "\ue5c4",
    "check": "\ue5ca",
    "check_circle": "\ue86c",
    "close": "\ue5cd",
    "data_usage": "\ue1af",
    "delete": "\ue872",
    "dns": "\ue875",
    "download": "\uf090",
    "edit": "\ue3c9",
    "error": "\ue000",
    "expand_more": "\ue5cf",
    "lock": "\ue897",
    "mark_email_read": "\uf18c",
    "password": "\uf042",
    "person": "\ue7fd",
    "power_settings_new": "\ue8ac",
    "public": "\ue80b",
    "public_off": "\uf1ca",
    "refresh": "\ue5d5",
    "shield": "\ue9e0",
    "stop": "\ue047",
    "verified_user": "\ue8e8",
    "visibility": "\ue8f4",
    "visibility_off": "\ue8f5",
    "vpn_key": "\ue0da"
}
