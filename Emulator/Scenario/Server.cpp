// The emulated server: assembled here from the UEFI services and the machine models.
