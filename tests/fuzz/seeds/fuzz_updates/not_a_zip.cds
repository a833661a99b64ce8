this is not a zip
