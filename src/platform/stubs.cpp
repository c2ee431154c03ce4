// placeholder until the platform layer lands; delete when it does.
