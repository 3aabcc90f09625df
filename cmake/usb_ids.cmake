# The supply's USB ids and product string, read from link/protocol.h where the programs take
# them, so that the udev rule and the AppStream metadata match what the programs open.
#   ZDROJ_USB_VENDOR_ID     0403, in lower case as sysfs and udev have it
#   ZDROJ_USB_PRODUCT_IDS   the list 6001;6010;…, likewise
#   ZDROJ_USB_DESCRIPTION   Power Supply
#   ZDROJ_USB_MODALIASES    AppStream's <modalias> lines, in upper case as the kernel writes them
set(protocol_header ${CMAKE_SOURCE_DIR}/link/protocol.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${protocol_header})
file(READ ${protocol_header} protocol_text)

string(REGEX MATCH "kVendorId = 0x([0-9A-Fa-f]+);" found "${protocol_text}")
if(NOT found)
  message(FATAL_ERROR "link/protocol.h: no kVendorId")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" ZDROJ_USB_VENDOR_ID)

string(REGEX MATCH "kProductIds = {([^}]*)}" found "${protocol_text}")
string(REGEX MATCHALL "0x[0-9A-Fa-f]+" product_ids "${CMAKE_MATCH_1}")
if(NOT product_ids)
  message(FATAL_ERROR "link/protocol.h: no kProductIds")
endif()
set(ZDROJ_USB_PRODUCT_IDS)
foreach(id IN LISTS product_ids)
  string(SUBSTRING "${id}" 2 -1 id)
  string(TOLOWER "${id}" id)
  list(APPEND ZDROJ_USB_PRODUCT_IDS ${id})
endforeach()

string(REGEX MATCH "kDescription = \"([^\"]+)\";" found "${protocol_text}")
if(NOT found)
  message(FATAL_ERROR "link/protocol.h: no kDescription")
endif()
set(ZDROJ_USB_DESCRIPTION "${CMAKE_MATCH_1}")

set(ZDROJ_USB_MODALIASES)
foreach(id IN LISTS ZDROJ_USB_PRODUCT_IDS)
  string(TOUPPER "${ZDROJ_USB_VENDOR_ID}" vendor)
  string(TOUPPER "${id}" product)
  string(APPEND ZDROJ_USB_MODALIASES "    <modalias>usb:v${vendor}p${product}d*</modalias>\n")
endforeach()
string(STRIP "${ZDROJ_USB_MODALIASES}" ZDROJ_USB_MODALIASES)
