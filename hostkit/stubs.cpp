// placeholder until the host kit lands; delete when it does.
