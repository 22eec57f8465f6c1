# The bus-type facts the shell tests and scripts use, in one place (sourced).
# tests/sweep/bus_facts.cpp prints the same from kBusTypes
# (src/hubaccess/bus_types.h); the bus_facts test compares the two.
bus_type_numbers() { seq 0 27; }
# The first number past the table: the command line refuses it.
bus_type_past_table() { echo $(($(bus_type_numbers | tail -n 1) + 1)); }
# The user gives a slave address after the bus type.
takes_slave() { case $1 in 1 | 2 | 6 | 9 | 27) return 1 ;; *) return 0 ;; esac }
# The update writes the flash of the USB device (hub or Billboard), not the controller's.
usb_bus() { case $1 in 1 | 6 | 9) return 0 ;; *) return 1 ;; esac }
# -p reads the connector status there.
has_status() { case $1 in 4 | 8 | 12 | 22 | 23) return 0 ;; *) return 1 ;; esac }
# The simulated chip whose flash the update writes.
flash_chip_of() { if usb_bus "$1"; then echo usbdevice; else echo controller; fi; }
