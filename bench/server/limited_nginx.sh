# nginx with the server's own limits: one worker of 512 connections (and its
# listener), 128 per address, 30 s for a head or a body's next piece, 120 s
# idle, on 127.0.0.1:18081.
# Usage: limited_nginx_conf <folder> <more http lines> <server block lines>
#   writes <folder>/nginx.conf; start it with nginx -c <folder>/nginx.conf -p <folder>.
limited_nginx_conf() {
  local dir=$1 http_lines=$2 server_lines=$3
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
user root;
worker_processes 1;
worker_rlimit_nofile 4096;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log crit;
events { worker_connections 513; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  limit_conn_zone \$binary_remote_addr zone=per_address:1m;
  client_header_timeout 30s;
  client_body_timeout 30s;
  send_timeout 120s;
  keepalive_timeout 120s;
  $http_lines
  server {
    listen 127.0.0.1:18081;
    limit_conn per_address 128;
    $server_lines
    location = /api/ping { default_type application/json; return 200 '{"ok":true}'; }
  }
}
CONF
}
