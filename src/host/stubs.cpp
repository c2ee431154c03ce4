// placeholder until the host binding lands; delete when it does.
